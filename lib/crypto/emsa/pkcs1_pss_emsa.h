#pragma once

#include "lib/crypto/emsa/encoding.h"

namespace tul {

/// EMSA-PSS (RFC 3447, 9.1) with MGF1. One hash serves the message and the mask. The salt has 20 bytes unless
/// KeyParam::SaltLength or KeyParam::Salt says otherwise; once drawn, it is used again until one of them is set.
class PKCS1_PSS_EMSA final : public HashedEncoding {
public:
    static constexpr char kOID[] = "1.2.840.113549.1.1.10";

    PKCS1_PSS_EMSA() : HashedEncoding("PKCS1_PSS_EMSA") {}

    /// The output is the encoded message or, once KeyParam::Verifying is set, the digest that Verify needs.
    void Finalize() override;
    /// The copy encodes, even if this object verifies.
    std::unique_ptr<IEMSAAlg> Clone() const override;
    Factory<IEMSAAlg> GetCreatePointer() const override { return &Create<IEMSAAlg, PKCS1_PSS_EMSA>; }
    /// Never returns false: a block that does not fit the digest throws LogicalException "inconsistent".
    bool Verify(const Blob& digest, const Blob& block) const override;

    /// The settings are the AlgorithmIdentifier of RSASSA-PSS. A field that is absent leaves its setting as it is.
    void Import(const Blob& algorithmIdentifier) override;
    /// Unless all fields have their default values, all are written.
    Blob Export() const override;

    using HashedEncoding::SetParam;
    void SetParam(KeyParam id, int32_t value) override;
    void SetParam(KeyParam id, const Blob& value) override;
    int32_t GetParam(KeyParam id) const override;
    void GetParam(KeyParam id, Blob& value) const override;

    /// A mask of `length` bytes (RFC 3447, B.2.1).
    static Blob MGF1(const Blob& seed, size_t length, IHashAlg* hash);
    /// The contents octets of the declared hash's object identifier, and the way back. Both throw LogicalException for
    /// an unknown hash.
    Blob GetOID() const;
    static const char* GetNameFromOID(const Blob& oid);

private:
    static constexpr size_t kDefaultSaltLength = 20;

    size_t EncodedLength() const override { return (Bits() + 7) / 8; }
    size_t BitsForModulus(size_t modulusBits) const override { return modulusBits - 1; }

    Blob Encode(const Blob& digest);
    const Blob& Salt();
    void SetSaltLength(int32_t length);
    std::unique_ptr<IHashAlg> CreateInnerHash() const;
    bool Fits(const Blob& digest, const IHashAlg& innerHash) const;
    /// The bits of the block's first byte that lie within its length.
    uint8_t UsedTopBits() const { return static_cast<uint8_t>(0xFF >> (8 * EncodedLength() - Bits())); }
    Blob Masked(Blob data, const Blob& seed, IHashAlg& innerHash) const;

    size_t saltLength_ = kDefaultSaltLength;
    Blob salt_;
    bool verifying_ = false;
};

}  // namespace tul
