#pragma once

#include <algorithm>

#include "lib/core/algorithm.h"

namespace tul {

/// The output side of an algorithm with one result: `class Signer : public SingleOutAlg<>`, or `SingleOutAlg<IHashAlg>`
/// for a refinement of IAlgorithm. Reading never fails; it copies what there is.
template <class Interface = IAlgorithm>
class SingleOutAlg : public Interface {
public:
    using Interface::Read;

    size_t GetAvailableSize() const override { return output_.size() - std::min(position_, output_.size()); }

    size_t Read(uint8_t* out, size_t count) override {
        count = std::min(count, SingleOutAlg::GetAvailableSize());
        if (count > 0) std::copy_n(output_.data() + position_, count, out);
        position_ += count;
        return count;
    }

protected:
    /// The whole result, read or not.
    Blob& Output() { return output_; }
    const Blob& Output() const { return output_; }

    /// Replaces the result; reading starts again at its first byte.
    void SetOutput(Blob output) {
        output_ = std::move(output);
        RewindOutput();
    }
    void RewindOutput() { position_ = 0; }

private:
    Blob output_;
    size_t position_ = 0;
};

}  // namespace tul
