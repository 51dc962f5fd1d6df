#include "lib/crypto/block_out_alg.h"

#include <algorithm>

namespace tul {

size_t BlockOutAlg::Read(uint8_t* out, size_t count) {
    count = std::min(count, GetAvailableSize());
    for (size_t copied = 0; copied < count;) {
        const Chunk& chunk = chunks_.front();
        const size_t piece = std::min(count - copied, chunk.used - readOffset_);
        std::copy_n(chunk.bytes.data() + readOffset_, piece, out + copied);
        copied += piece;
        readOffset_ += piece;
        // A last chunk with room left stays for the output to come.
        if (readOffset_ == chunk.used && (chunks_.size() > 1 || chunk.used == kChunkSize)) {
            chunks_.pop_front();
            readOffset_ = 0;
        }
    }
    unread_ -= count;
    return count;
}

ByteView BlockOutAlg::HeldBack() const {
    // The last chunk is empty if the attempt to fill its first bytes failed.
    for (auto chunk = chunks_.rbegin(); chunk != chunks_.rend(); ++chunk) {
        if (chunk->used > 0) return ByteView(chunk->bytes).first(chunk->used).last(heldBack_);
    }
    return {};
}

void BlockOutAlg::ReplaceHeldBack(ByteView bytes) {
    if (chunks_.back().used == 0) chunks_.pop_back();
    chunks_.back().used -= heldBack_;
    unread_ -= heldBack_;
    heldBack_ = 0;
    Produce(bytes.size(), [&](uint8_t* out) { std::copy(bytes.begin(), bytes.end(), out); });
}

}  // namespace tul
