#pragma once

#include "lib/crypto/block/software_block_cipher.h"

namespace tul::bc {

/// Serpent in the byte order of the NESSIE vectors. Keys have 16, 24 or 32 bytes; shorter ones are refused.
class Serpent final : public SoftwareBlockCipher {
public:
    Serpent();

private:
    void ExpandKey(const Blob& key) override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) const override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) const override;

    SecretArray<std::array<uint32_t, 4>, 33> roundKeys_{};
};

std::unique_ptr<IBlockCipher> CreateSerpent();

}  // namespace tul::bc
