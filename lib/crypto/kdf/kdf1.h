#pragma once

#include "lib/crypto/component.h"
#include "lib/crypto/kdf/derivator.h"

namespace tul {

/// KDF1 of IEEE 1363: one digest of the secret followed by the parameters, without a counter. Its one parameter is
/// KeyParam::Hash, by default "SHA512".
class KDF1 final : public IDerivatorWithHash {
public:
    std::unique_ptr<IDerivator> Clone() const override { return tulnew<KDF1>(*this); }
    void Import(const Blob& settings) override;
    Blob Export() const override;

    void SetParam(KeyParam id, std::string_view text) override;
    void SetParam(KeyParam id, int32_t value) override;
    void SetParam(KeyParam id, const Blob& value) override { SetParam(id, ParameterText(value)); }
    int32_t GetParam(KeyParam id) const override;
    void GetParam(KeyParam id, Blob& value) const override;

    Blob Derive(const Blob& secret, const Blob& parameters) const override;
    size_t GetOutputSize() const override { return hash_->GetDigestSize(); }
    Factory<IDerivator> GetCreatePointer() const override { return Create<IDerivator, KDF1>; }

    void SetHash(std::unique_ptr<IHashAlg> hash) override { hash_.Set(std::move(hash)); }
    void SetHash(std::string_view name) override { hash_.SetByName(name); }
    IHashAlg& GetHash() const override { return hash_.Get(); }

private:
    Component<IHashAlg> hash_{HashReg::CreateHashAlg, "SHA512"};
};

}  // namespace tul
