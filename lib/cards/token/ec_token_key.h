#pragma once

#include "lib/cards/token/token_algorithms.h"
#include "lib/crypto/where_text.h"
#include "lib/math/ec/ecp_group.h"

namespace tul {

/// Makes an EC key of a family's TokenKey. Its signing algorithm takes the hash, not the message. The family supplies
/// GetPublicKey and the signing of a hash.
template <class FamilyKey>
class ECTokenKey : public FamilyKey {
public:
    using FamilyKey::GetParam;
    /// KeySize and EncodedLength are both GetKeySize.
    int32_t GetParam(KeyParam id) const override {
        if (id == KeyParam::KeySize || id == KeyParam::EncodedLength) return GetKeySize();
        if (id == KeyParam::Kind) return static_cast<int32_t>(KeyKind::PrivateEC);
        return FamilyKey::GetParam(id);
    }

    /// The bits of the curve's order. Throws without a public key.
    int32_t GetKeySize() const override { return static_cast<int32_t>(GetCurve()->GetOrder().BitLength()); }

    using FamilyKey::CreateAlgorithm;
    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode) const override {
        if (mode != AlgorithmMode::Sign) return FamilyKey::CreateAlgorithm(mode);
        if (!(this->usage_ & key_usage::Sign)) {
            throw SmartcardException("unsupported algorithm", WhereText(className_, "CreateAlgorithm"));
        }
        return tulnew<TokenSignECCAlg>(this->CloneKey());
    }

    using FamilyKey::SignData;
    Blob SignData(IEMSAAlg& encoder) override {
        Blob encoded;
        encoder.Read(encoded, 0);
        return this->SignData(encoded);
    }

protected:
    /// The arguments are those of the family's key.
    template <class... Argument>
    explicit ECTokenKey(const char* className, Argument&&... arguments)
        : FamilyKey(std::forward<Argument>(arguments)...), className_(className) {
        this->emsaName_ = "EMSA1";
    }

    ECPGroup GetCurve() const {
        const IKey* key = this->GetPublicKey();
        if (!key) throw SmartcardException("bad public key", WhereText(className_, "GetKeySize"));
        return ECPGroup(key->GetBlobParam(KeyParam::CurveParameters));
    }

    /// The name that error places give.
    const char* className_;
};

}  // namespace tul
