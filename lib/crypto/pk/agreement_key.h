#pragma once

#include "lib/crypto/kdf/derivator.h"
#include "lib/crypto/pk/group_key.h"
#include "lib/crypto/pk/key_format.h"
#include "lib/math/modulo.h"

namespace tul {

/// Adds the cofactor Diffie-Hellman of IEEE 1363 to a GroupKey. Its component is the derivator, "KDF1" by default; the
/// encoding is reached only through SetEMSA and GetEMSA, and a signer can't be given its nonce.
template <class Base>
class AgreementKey : public Base, public IAgreementKey {
public:
    using Base::CreateAlgorithm;
    using Base::GetParam;
    using Base::SetParam;

    void SetParam(KeyParam id, int32_t value) override {
        if (id != KeyParam::CofactorCompatible) return Base::SetParam(id, value);
        compatible_ = value != 0;
    }

    int32_t GetParam(KeyParam id) const override {
        return id == KeyParam::CofactorCompatible ? compatible_ : Base::GetParam(id);
    }

    /// The peer is an exported key of the same class and domain. If this throws, the last secret stays.
    void Derive(const Blob& peer, const Blob& sharedInfo) final {
        secret_ = GetDerivator().Derive(SharedValue(peer), sharedInfo);
    }

    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode, const Blob& signature) const final {
        if (mode != AlgorithmMode::Verify) this->RefuseAlgorithm();
        return Base::CreateAlgorithm(mode, signature);
    }

    void SetDerivator(std::unique_ptr<IDerivator> derivator) final { derivator_.Set(std::move(derivator)); }
    IDerivator& GetDerivator() final { return derivator_.Get(); }
    const IDerivator& GetDerivator() const final { return derivator_.Get(); }

protected:
    using Base::Base;

    /// The value on which both sides agree, as an octet string of the field's length.
    virtual Blob SharedValue(const Blob& peer) const = 0;

    /// The power to which the peer's value is raised. As a multiple of the cofactor it wipes out any part of that value
    /// that lies outside the subgroup. With compatibility the result is that of plain Diffie-Hellman.
    Integer CofactorExponent(const Integer& cofactor, const Integer& order) const {
        if (!compatible_) return cofactor * this->privateValue_;
        Modulo t(CreateModuloRing(order), cofactor);
        return cofactor * (t.SetInverse() * this->privateValue_).GetValue();
    }

    bool IsCompatible() const { return compatible_; }
    const Blob& Secret() const { return secret_; }

private:
    bool SetComponentParam(KeyParam id, std::string_view text) final {
        if (id != KeyParam::Derivator) return false;
        derivator_.SetByName(text);
        return true;
    }

    bool GetComponentParam(KeyParam id, Blob& value) const final {
        if (id != KeyParam::Derivator) return false;
        value = pk::RequireName(derivator_.Name(), this->Texts().unnamedComponent, this->Where("GetParam"));
        return true;
    }

    void ImportComponent(const BERCoder& body) final {
        derivator_.SetByName(ParameterText(body[Base::kComponentName].getValue()));
        GetDerivator().Import(body[Base::kComponentSettings].getValue());
    }

    void ExportComponent(BERCoder& body) const final {
        pk::AppendComponent(body, *this, KeyParam::Derivator, GetDerivator().Export());
    }

    Component<IDerivator> derivator_{DerivatorReg::CreateDerivator, "KDF1"};
    bool compatible_ = true;
    Blob secret_;
};

}  // namespace tul
