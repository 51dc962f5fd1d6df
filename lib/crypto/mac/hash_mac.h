#pragma once

#include "lib/core/hash.h"

namespace tul {

/// HMAC (RFC 2104) for one message. The output is the whole digest.
class HashMAC final : public IAlgorithm {
public:
    HashMAC(std::unique_ptr<IHashAlg> hash, Blob key);

    void Write(ByteView input) override { hash_->Write(input); }
    /// Only the first call has an effect.
    void Finalize() override;
    size_t GetAvailableSize() const override { return hash_->GetAvailableSize(); }
    size_t Read(uint8_t* out, size_t count) override { return hash_->Read(out, count); }
    size_t Read(Blob& out, size_t count) override { return hash_->Read(out, count); }
    AlgorithmStatus GetStatus() const override { return hash_->GetStatus(); }

private:
    /// Begins a message with the key, each of its bytes masked.
    void Start(uint8_t mask);

    std::unique_ptr<IHashAlg> hash_;
    Blob key_;  ///< one block of the hash
};

}  // namespace tul
