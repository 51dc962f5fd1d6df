#pragma once

#include "lib/crypto/hash/hash_alg.h"
#include "lib/crypto/secret_array.h"

namespace tul::md {

std::unique_ptr<IHashAlg> CreateMD2();

/// MD2 (RFC 1319). It reports a block size of 64, not 16, so an HMAC over it differs from that of RFC 2104.
class MD2 final : public HashAlg {
public:
    MD2() : HashAlg(64) {}

    std::unique_ptr<IHashAlg> Clone() const override { return tulnew<MD2>(*this); }
    size_t GetDigestSize() const override { return kSize; }
    Factory<IHashAlg> GetCreatePointer() const override { return CreateMD2; }

private:
    /// Of the digest, the checksum and the pieces in which the message is absorbed.
    static constexpr size_t kSize = 16;

    void writeBlock(const uint8_t* block) override { Absorb({block, BlockSize()}); }
    void writeLastBlock() override;
    void ResetState() override;

    void Absorb(ByteView wholePieces);
    void Mix(const uint8_t* piece);

    SecretArray<uint8_t, kSize> state_{};
    SecretArray<uint8_t, kSize> checksum_{};
};

}  // namespace tul::md
