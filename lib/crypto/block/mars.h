#pragma once

#include "lib/crypto/block/software_block_cipher.h"

namespace tul::bc {

/// MARS with the revised key schedule; keys of 16 to 56 bytes in steps of 4.
class Mars final : public SoftwareBlockCipher {
public:
    Mars();

private:
    void ExpandKey(const Blob& key) override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) const override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) const override;

    SecretArray<uint32_t, 40> subkeys_{};
};

std::unique_ptr<IBlockCipher> CreateMars();

}  // namespace tul::bc
