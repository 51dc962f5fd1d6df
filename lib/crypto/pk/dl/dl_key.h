#pragma once

#include "lib/crypto/pk/dl/dsa_domain.h"
#include "lib/crypto/pk/group_key.h"

namespace tul {

/// What DSA and Diffie-Hellman keys share: a domain, the private x and the public y = g^x mod p. Setting x computes y
/// if there is a g; changing the domain does not.
class DLKey : public GroupKey {
public:
    using GroupKey::GetParam;
    using GroupKey::SetParam;
    int32_t GetParam(KeyParam id) const override;

    /// Keeps the domain if it has a g. Otherwise it makes one of KeyParam::ModulusSize, which is 1024 by default.
    void Generate(IRNGAlg* generator) final;

protected:
    using GroupKey::GroupKey;

    const DSADomain& Domain() const { return domain_; }
    const Integer& PublicValue() const { return publicValue_; }

    /// Rounds up to a multiple of 64. Throws an `Error` below 512 and above `limit`.
    template <class Error>
    void SetModulusSize(int32_t bits, int32_t limit) {
        constexpr size_t kStep = pk::DSAMisc::kPrimeSizeStep;
        if (bits < int32_t{pk::DSAMisc::kSmallestPrimeSize}) throw Error("modulus size too small", Where("SetParam"));
        if (bits > limit) throw Error("modulus size too large", Where("SetParam"));
        modulusSize_ = (static_cast<size_t>(bits) + kStep - 1) / kStep * kStep;
    }

    /// A body that has only the domain leaves x as it is.
    void ImportBody(const BERCoder& body);

private:
    bool IsNumber(KeyParam id) const final;
    void SetNumber(KeyParam id, const Integer& value) final;
    Integer GetNumber(KeyParam id) const final;
    BERCoder ExportDomain() const final { return BERCoder::Decode(domain_.Export()); }
    bool ExportPublicValue(BERCoder& body) const final;
    bool HasPublicValue() const final { return !publicValue_.IsZero(); }
    std::unique_ptr<IAlgorithm> CreateSigner(pk::Nonce nonce) const final;

    DSADomain domain_;
    Integer publicValue_;
    size_t modulusSize_ = 1024;
};

}  // namespace tul
