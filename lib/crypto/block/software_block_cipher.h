#pragma once

#include "lib/crypto/block/block_cipher.h"
#include "lib/crypto/secret_array.h"
#include "lib/crypto/words.h"

namespace tul::bc {

/// The base of the block ciphers that run on the host. Without a key they throw InvalidKeyException.
class SoftwareBlockCipher : public SoftwareCipher<IBlockCipher> {
public:
    void Encrypt(const uint8_t* in, uint8_t* out) const final {
        RequireKey("Encrypt");
        EncryptBlock(in, out);
    }

    void Decrypt(const uint8_t* in, uint8_t* out) const final {
        RequireKey("Decrypt");
        DecryptBlock(in, out);
    }

    size_t GetBlockSize() const final { return blockSize_; }

protected:
    SoftwareBlockCipher(const CipherDescription<IBlockCipher>& description, size_t blockSize)
        : SoftwareCipher(description), blockSize_(blockSize) {}

private:
    virtual void EncryptBlock(const uint8_t* in, uint8_t* out) const = 0;
    virtual void DecryptBlock(const uint8_t* in, uint8_t* out) const = 0;

    size_t blockSize_;
};

}  // namespace tul::bc
