#pragma once

#include "lib/crypto/block/software_block_cipher.h"

namespace tul::bc {

/// Twofish. Keys have 16, 24 or 32 bytes; shorter ones are refused, not padded.
class TwoFish final : public SoftwareBlockCipher {
public:
    TwoFish();

private:
    void ExpandKey(const Blob& key) override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) const override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) const override;
    uint32_t G(uint32_t word) const;
    std::array<uint32_t, 2> RoundFunction(size_t round, uint32_t first, uint32_t second) const;

    SecretArray<uint32_t, 40> subkeys_{};
    SecretArray<std::array<uint32_t, 256>, 4> boxes_{};  ///< the key-dependent S-boxes times their MDS columns
};

std::unique_ptr<IBlockCipher> CreateTwoFish();

}  // namespace tul::bc
