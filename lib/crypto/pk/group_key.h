#pragma once

#include <string>

#include "lib/core/ber_coder.h"
#include "lib/crypto/component.h"
#include "lib/crypto/pk/key_interfaces.h"
#include "lib/crypto/pk/pair_signature.h"
#include "lib/crypto/where_text.h"

namespace tul {

/// How a class of key words its refusals.
struct KeyTexts {
    const char* className;
    const char* unknownTextToSet;  ///< Also for a Blob.
    const char* unknownIntToSet;
    const char* unknownToGet;
    const char* unnamedComponent;
};

/// A key in a group of prime order, be it modulo a prime or on a curve: a private number, and as the public value a
/// power of the generator. It signs with "EMSA1" unless told otherwise.
///
/// The body of its exported form is its component, its domain, its public value and its private value, as far as the
/// type of export goes.
class GroupKey : public ISignatureKey {
public:
    using IKey::GetParam;
    using IKey::SetParam;
    void SetParam(KeyParam id, std::string_view text) override;
    void SetParam(KeyParam id, int32_t value) override;
    void SetParam(KeyParam id, const Blob& value) override;
    int32_t GetParam(KeyParam id) const override;
    void GetParam(KeyParam id, Blob& value) const override;

    /// Throws NoSuchAlgorithmException, except in an agreement key.
    void Derive(const Blob& input, const Blob& parameters) override;

    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode) const override;
    /// Verifies the parameter, or signs with the parameter as the unsigned nonce.
    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode, const Blob& parameter) const override;

    void SetEMSA(std::unique_ptr<IEMSAAlg> encoder) final { encoder_.Set(std::move(encoder)); }
    IEMSAAlg& GetEMSA() final { return encoder_.Get(); }
    const IEMSAAlg& GetEMSA() const final { return encoder_.Get(); }

protected:
    /// The fields of the exported body.
    enum Field : size_t { kComponentName, kComponentSettings, kDomain, kPublicValue };

    explicit GroupKey(const KeyTexts& texts) : texts_(&texts) {}

    const KeyTexts& Texts() const { return *texts_; }
    std::string Where(const char* operation) const { return WhereText(texts_->className, operation); }

    /// The library's own form. Its body is empty for a type other than Default, Private, Public and Parameters.
    Blob ExportOwnForm(KeyExportType type) const;

    // The component is the encoding, with its hash, or in an agreement key the derivator.

    /// False for a parameter that is not the component's.
    virtual bool SetComponentParam(KeyParam id, std::string_view text);
    virtual bool GetComponentParam(KeyParam id, Blob& value) const;
    virtual void ImportComponent(const BERCoder& body);
    virtual void ExportComponent(BERCoder& body) const;

    /// Whether the parameter is a number: decimal as a text, two's complement as a Blob.
    virtual bool IsNumber(KeyParam id) const = 0;
    virtual void SetNumber(KeyParam id, const Integer& value) = 0;
    virtual Integer GetNumber(KeyParam id) const = 0;

    virtual BERCoder ExportDomain() const = 0;
    /// Appends the public value, if the key has one worth writing; only then does the private value follow.
    virtual bool ExportPublicValue(BERCoder& body) const = 0;

    virtual bool HasPublicValue() const = 0;
    virtual std::unique_ptr<IAlgorithm> CreateSigner(pk::Nonce nonce) const = 0;
    virtual std::unique_ptr<IAlgorithm> CreateVerifier(const Blob& signature) const = 0;

    [[noreturn]] void RefuseAlgorithm() const;

    Integer privateValue_;  ///< Zero if the key has none.

private:
    void RequirePrivateValue() const;

    const KeyTexts* texts_;
    Component<IEMSAAlg> encoder_{EMSAReg::CreateEMSAAlg, "EMSA1"};
};

}  // namespace tul
