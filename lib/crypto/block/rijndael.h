#pragma once

#include "lib/crypto/block/software_block_cipher.h"

namespace tul::bc {

/// AES (FIPS 197), registered as "AES" and "Rijndael".
class Rijndael final : public SoftwareBlockCipher {
public:
    enum class Code {
        Fastest,   ///< the processor's AES instructions where it has them
        Portable,  ///< table look-ups
    };

    explicit Rijndael(Code code = Code::Fastest);

private:
    /// Enciphers or deciphers one block with the `rounds + 1` round keys of that direction.
    using BlockFunction = void (*)(const uint32_t* roundKeys, size_t rounds, const uint8_t* in, uint8_t* out);

    void ExpandKey(const Blob& key) override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) const override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) const override;

    BlockFunction encrypt_;
    BlockFunction decrypt_;
    size_t rounds_ = 0;
    SecretArray<uint32_t, 60> encryptionKeys_{};  ///< one word for each column, row 0 in its lowest byte
    SecretArray<uint32_t, 60> decryptionKeys_{};  ///< for the equivalent inverse cipher, in the order of their use
};

std::unique_ptr<IBlockCipher> CreateRijndael();

}  // namespace tul::bc
