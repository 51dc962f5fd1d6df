#pragma once

#include <deque>

#include "lib/core/algorithm.h"

namespace tul {

/// The output side of an algorithm that produces while it is written to. Output is made in place in large chunks, and
/// each chunk is wiped and released once it is read, so the memory held follows the unread output.
class BlockOutAlg : public IAlgorithm {
public:
    using IAlgorithm::Read;

    size_t GetAvailableSize() const override { return unread_ - std::min(heldBack_, unread_); }
    size_t Read(uint8_t* out, size_t count) override;

protected:
    static constexpr size_t kChunkSize = 32768;

    /// Has `fill(uint8_t*)` write the next `size` bytes, at most kChunkSize. If it throws, they are no output.
    template <class Fill>
    void Produce(size_t size, Fill fill) {
        if (chunks_.empty() || kChunkSize - chunks_.back().used < size) chunks_.emplace_back();
        Chunk& chunk = chunks_.back();
        fill(chunk.bytes.data() + chunk.used);
        chunk.used += size;
        unread_ += size;
    }

    /// From now on the last `size` bytes produced cannot be read.
    void HoldBack(size_t size) { heldBack_ = size; }
    /// The bytes that are held back, which must have been produced in one piece. Empty while there are none.
    ByteView HeldBack() const;
    /// Replaces them by `bytes`, which are no more than they were and can be read.
    void ReplaceHeldBack(ByteView bytes);

private:
    struct Chunk {
        Blob bytes = Blob(kChunkSize);
        size_t used = 0;
    };

    std::deque<Chunk> chunks_;
    size_t readOffset_ = 0;  ///< within the first chunk
    size_t unread_ = 0;
    size_t heldBack_ = 0;
};

}  // namespace tul
