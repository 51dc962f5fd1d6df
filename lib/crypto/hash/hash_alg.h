#pragma once

#include "lib/core/hash.h"
#include "lib/crypto/block_in_alg.h"
#include "lib/crypto/single_out_alg.h"
#include "lib/crypto/without_settings.h"

namespace tul {

/// What all digests share: counting and buffering the message, finalising once, and handing out the result.
class HashAlg : public WithoutSettings<SingleOutAlg<IHashAlg>>, protected BlockInAlg {
public:
    /// Throws AlgorithmException after Finalize, and when the message's length in bits would exceed 64 bits.
    void Write(ByteView input) final;
    /// Only the first call has an effect.
    void Finalize() final;
    AlgorithmStatus GetStatus() const final { return final_ ? AlgorithmStatus::Finalized : AlgorithmStatus::Open; }
    size_t GetBlockSize() const final { return BlockSize(); }
    /// The last digest stays readable, from its first byte, until the next replaces it.
    void Reset() final;

protected:
    explicit HashAlg(size_t blockSize) : WithoutSettings(kHashRefusals), BlockInAlg(blockSize) {}

    virtual void ResetState() = 0;

    uint64_t MessageBits() const { return 8 * messageSize_; }
    /// Guards the room that the padding needs behind the pending bytes.
    void RequirePartialBlock(const char* className, const char* operation) const;

private:
    uint64_t messageSize_ = 0;
    bool final_ = false;
};

}  // namespace tul
