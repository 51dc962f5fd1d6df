#pragma once

#include "lib/crypto/block/software_block_cipher.h"

namespace tul::bc {

/// Blowfish, with keys of 4 to 56 bytes.
class BlowFish final : public SoftwareBlockCipher {
public:
    BlowFish();

private:
    void ExpandKey(const Blob& key) override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) const override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) const override;
    uint32_t Scramble(uint32_t half) const;
    std::array<uint32_t, 2> Encipher(std::array<uint32_t, 2> block) const;

    SecretArray<uint32_t, 18> p_{};
    SecretArray<std::array<uint32_t, 256>, 4> boxes_{};
};

std::unique_ptr<IBlockCipher> CreateBlowFish();

}  // namespace tul::bc
