#pragma once

#include "pkcs11/families/activ_identity/activ_identity_token.h"
#include "pkcs11/families/card/card_objects.h"
#include "pkcs11/families/generic/generic_keys.h"
#include "pkcs11/objects/output.h"

// None of these objects can be changed or destroyed.

namespace PKCS11 {

class ActivIdentityCertificate : public KeptOnCard<ReadOnly<CardCertificate>> {
public:
    ActivIdentityCertificate(Token& owner, tul::AICertificate& certificate);

protected:
    Blob readValue() override { return certificate_.GetValue(); }

private:
    tul::AICertificate& certificate_;
};

/// A private one is complete only after the login, so it reads its attributes again then.
class ActivIdentityData : public KeptOnCard<ReadOnly<CardData>> {
public:
    ActivIdentityData(Token& owner, tul::AIData& data);

    /// Read at each request.
    Blob getValue() override {
        value_.reset();
        return CardData::getValue();
    }

protected:
    void refreshAttributes() override;
    Blob readValue() override { return data_.GetValue(); }

private:
    void takeInfo();

    tul::AIData& data_;
    bool loaded_ = false;
};

class ActivIdentityPrivateKey : public KeptOnCard<ReadOnly<WithoutPrivateNumbers<CardPrivateKey>>> {
public:
    ActivIdentityPrivateKey(ActivIdentityToken& token, const tul::AITokenKey& key);

    std::unique_ptr<Mechanism> createSignMechanism(const CK_MECHANISM& mechanism, const MechanismInfo& info) override;
    std::unique_ptr<Mechanism> createDecryptMechanism(const CK_MECHANISM& mechanism,
                                                      const MechanismInfo& info) override;

protected:
    void loadAttributes() override;
    std::unique_ptr<tul::IKey> bindKey() override;

private:
    ActivIdentityToken& token_;
    const tul::AITokenKey& key_;
};

class ActivIdentityPublicKey : public KeptOnCard<ReadOnly<CardPublicKey>> {
public:
    ActivIdentityPublicKey(ActivIdentityToken& token, const tul::AITokenKey& key);

protected:
    void loadAttributes() override;
    std::unique_ptr<tul::IKey> bindKey() override;

private:
    ActivIdentityToken& token_;
    const tul::AITokenKey& key_;
};

/// Collects the input and has the card apply its bare key to the block of PKCS #1 v1.5 for signatures, or to a
/// whole block as it is.
class ActivIdentityMechanismSign : public MechanismSign {
public:
    explicit ActivIdentityMechanismSign(std::unique_ptr<tul::IKey> key);

    void signUpdate(ByteView in) override;
    void signFinal(Output signature) override;

private:
    std::unique_ptr<tul::IKey> key_;
    Blob input_;
    KeptResult signature_;
};

/// Collects the cryptogram and takes the padding of PKCS #1 v1.5 for encryption off the card's result.
class ActivIdentityMechanismDecrypt : public OneStepDecrypt {
public:
    explicit ActivIdentityMechanismDecrypt(std::unique_ptr<tul::IKey> key);

protected:
    Blob decryptWhole(const Blob& cryptogram) override;

private:
    std::unique_ptr<tul::IKey> key_;
};

}  // namespace PKCS11
