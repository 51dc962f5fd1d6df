#pragma once

#include "lib/crypto/block/software_block_cipher.h"

namespace tul::bc {

/// RC2 (RFC 2268), with keys of 1 to 128 bytes.
class RC2 final : public SoftwareBlockCipher {
public:
    RC2();

    std::unique_ptr<IBlockCipher> Clone() const override;

    /// Steps through the customary sizes 5, 8, 16, 24, 32 and 128.
    size_t GetNextKeySize(size_t size) const override;

    /// Sets the effective key length in bytes, 1 to 128 (the default). It applies at once and outlasts new keys.
    void setEffectiveKeysize(uint32_t bytes);
    uint32_t getEffectiveKeysize() const { return effectiveKeySize_; }

private:
    void ExpandKey(const Blob& key) override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) const override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) const override;

    uint32_t effectiveKeySize_;
    SecretArray<uint16_t, 64> expanded_{};
};

std::unique_ptr<IBlockCipher> CreateRC2();

}  // namespace tul::bc
