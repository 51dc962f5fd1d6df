#pragma once

#include "lib/crypto/block/software_block_cipher.h"

/// The ciphers of FIPS 46-3. Parity bits are neither checked nor set, and no key is refused as weak.
namespace tul::bc {

/// One or more DES passes in a row: the permutations between two passes cancel, so only the rounds add up.
class DesCascade : public SoftwareBlockCipher {
protected:
    /// `passes` is 1 or 3; the second pass deciphers, and the key repeats where it is too short for the third.
    DesCascade(const CipherDescription<IBlockCipher>& description, size_t passes);

private:
    /// Two words for each of the sixteen rounds of up to three passes.
    using Schedule = SecretArray<std::array<uint32_t, 2>, 3 * 16>;

    void ExpandKey(const Blob& key) override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) const override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) const override;
    void Run(const Schedule& schedule, const uint8_t* in, uint8_t* out) const;

    size_t passes_;
    Schedule encryption_{};
    Schedule decryption_{};
};

/// Single DES, with a key of 8 bytes.
class DES final : public DesCascade {
public:
    DES();
};

/// Encrypt-decrypt-encrypt with three keys (24 bytes) or two (16 bytes, K3 = K1).
class TripleDES final : public DesCascade {
public:
    TripleDES();

    /// Unlike the other ciphers, throws `InvalidKeyException` when no longer key exists.
    size_t GetNextKeySize(size_t size) const override;
};

std::unique_ptr<IBlockCipher> CreateDES();
std::unique_ptr<IBlockCipher> CreateTripleDES();

}  // namespace tul::bc
