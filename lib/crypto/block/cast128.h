#pragma once

#include "lib/crypto/block/software_block_cipher.h"

namespace tul::bc {

/// CAST-128 (RFC 2144), with keys of 5 to 16 bytes.
class CAST128 final : public SoftwareBlockCipher {
public:
    CAST128();

private:
    void ExpandKey(const Blob& key) override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) const override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) const override;
    uint32_t RoundFunction(size_t round, uint32_t half) const;

    SecretArray<uint32_t, 32> subkeys_{};  ///< sixteen masks, then sixteen rotations
    size_t rounds_ = 0;
};

std::unique_ptr<IBlockCipher> CreateCAST128();

}  // namespace tul::bc
