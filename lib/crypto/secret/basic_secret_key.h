#pragma once

#include "lib/core/random.h"
#include "lib/crypto/component.h"
#include "lib/crypto/secret/secret_key.h"
#include "lib/crypto/secret/secret_key_type.h"
#include "lib/crypto/where_text.h"

namespace tul {

/// What all secret keys share: the derivator, the key size, Generate, Derive, and the parameters Derivator, KeySize and
/// RawKey. A subclass answers its own parameters and passes the others here, where the unknown ones are refused.
template <class Interface>
class BasicSecretKey : public Interface {
public:
    void SetParam(KeyParam id, std::string_view text) override {
        if (id != KeyParam::Derivator) type_.RefuseId("SetParam");
        SetDerivator(text);
    }

    void SetParam(KeyParam id, int32_t value) override {
        if (id != KeyParam::KeySize) type_.RefuseId("SetParam");
        SetKeySize(type_.RequestedKeySize(value));
    }

    void SetParam(KeyParam id, const Blob& value) override {
        if (id == KeyParam::RawKey) return this->SetRawKey(value);
        SetParam(id, ParameterText(value));
    }

    int32_t GetParam(KeyParam id) const override {
        if (id != KeyParam::KeySize) type_.RefuseId("GetParam");
        return static_cast<int32_t>(keySize_);
    }

    void GetParam(KeyParam id, Blob& value) const override {
        if (id != KeyParam::RawKey && id != KeyParam::Derivator) type_.RefuseId("GetParam");
        value = id == KeyParam::RawKey ? this->GetRawKey() : Blob(derivator_.Name());
    }

    void Generate(IRNGAlg* generator) override {
        const size_t size = NewKeySize();
        InstallNewKey(generator ? generator->RandomBytes(size) : CreateKeyRNG()->RandomBytes(size));
    }

    /// The derivator's output is cut to the key's size, or filled up with zeros.
    void Derive(const Blob& secret, const Blob& parameters) override {
        Blob key = GetDerivator().Derive(secret, parameters);
        key.resize(NewKeySize());
        InstallNewKey(key);
    }

    using Interface::CreateAlgorithm;
    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode, const Blob&) const override { return nullptr; }
    Factory<IKey> GetCreatePointer() const override { return type_.create; }

    /// Throws InvalidKeyException for a size that the key's cipher does not take.
    void SetKeySize(size_t size) override {
        if (NearestKeySize(size) != size) type_.RefuseKeySize();
        keySize_ = size;
    }
    size_t GetKeySize() const override { return keySize_; }

    void SetDerivator(std::unique_ptr<IDerivator> derivator) override { derivator_.Set(std::move(derivator)); }
    void SetDerivator(std::string_view name) override { derivator_.SetByName(name); }
    IDerivator& GetDerivator() const override { return derivator_.Get(); }

protected:
    explicit BasicSecretKey(const SecretKeyType& type) : type_(type), keySize_(type.defaultKeySize) {}

    virtual size_t NearestKeySize(size_t requested) const = 0;
    /// How many bytes Generate and Derive make, and where they go.
    virtual size_t NewKeySize() const { return NearestKeySize(keySize_); }
    virtual void InstallNewKey(const Blob& key) { this->SetRawKey(key); }

    /// A copy of `key`, or an `Error` in the name of its constructor if a component cannot be cloned.
    template <class Error, class Self>
    std::unique_ptr<IKey> CloneKey(const Self& key, const char* what) const {
        try {
            return tulnew<Self>(key);
        } catch (const Exception&) {
            throw Error(what, WhereText(type_.className, type_.className));
        }
    }

    /// Exported keys give each component as two fields, its name and its own export.
    void ExportComponent(BERCoder& fields, KeyParam id, const Blob& exported) const {
        fields.append(NameField(this->GetTextParam(id)));
        fields.append(ber::OctetString(exported));
    }

    const SecretKeyType& type_;
    size_t keySize_;

private:
    Component<IDerivator> derivator_{DerivatorReg::CreateDerivator, "KDF1"};
};

}  // namespace tul
