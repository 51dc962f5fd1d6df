#pragma once

#include "pkcs11/families/card/card_objects.h"
#include "pkcs11/families/piv/piv_token.h"

// PIV has no command that deletes a key, so destroying any of these only hides it until the card is next inserted.

namespace PKCS11 {

/// What the objects of one key pair share.
class PIVKeyObject {
public:
    tul::PIVTokenKey& getCardKey() const { return cardKey_; }

protected:
    explicit PIVKeyObject(tul::PIVTokenKey& key) : cardKey_(key) {}
    ~PIVKeyObject() = default;

    tul::PIVTokenKey& cardKey_;
};

/// Its label and id are those of the library's key, in both directions. They reach the card with the next write.
template <class Base>
class NamedByPIVKey : public Base, public PIVKeyObject {
public:
    void setAttributeValue(Template attributes) override {
        Base::setAttributeValue(attributes);
        // This object's other value may be older than the key's.
        if (TemplateFind(CKA_LABEL, attributes)) cardKey_.SetLabel(this->getLabel());
        if (TemplateFind(CKA_ID, attributes)) cardKey_.SetId(this->getId());
    }

protected:
    NamedByPIVKey(Token& owner, tul::PIVTokenKey& key) : Base(owner), PIVKeyObject(key) {}

    void loadAttributes() override {
        this->setLabel(cardKey_.GetLabel());
        this->setId(cardKey_.GetKeyReference());
    }
    /// The card keeps one label and id for the key, its public key and its certificate: another of them may have
    /// changed them. The library's key holds both, so this reads nothing from the card.
    void refreshAttributes() override { loadAttributes(); }
};

class PIVPrivateKey : public UpdatedOnCard<NamedByPIVKey<CardPrivateKey>> {
public:
    PIVPrivateKey(PIVTokenP11& token, tul::PIVTokenKey& key) : UpdatedOnCard(token, key), token_(token) {}

    Blob getSubject() override { return {}; }

protected:
    std::unique_ptr<tul::IKey> bindKey() override { return cardKey_.Clone(); }
    void authorizeChange(Template) override { token_.authorizeWrite(); }
    void writeBack(Template) override { token_.getPIV().WriteKeyInfo(cardKey_.GetKeyId(), getLabel(), getId()); }

private:
    PIVTokenP11& token_;
};

/// The label and id are the key's, which the card keeps: a change asks for what a write of the card needs, since the
/// next write takes it to the card.
template <class Base>
class RenamedByAWrite : public NamedByPIVKey<Base> {
public:
    void setAttributeValue(Template attributes) override {
        if (!attributes.empty()) token_.authorizeWrite();
        NamedByPIVKey<Base>::setAttributeValue(attributes);
    }

protected:
    RenamedByAWrite(PIVTokenP11& token, tul::PIVTokenKey& key) : NamedByPIVKey<Base>(token, key), token_(token) {}

private:
    PIVTokenP11& token_;
};

class PIVPublicKey : public RenamedByAWrite<CardPublicKey> {
public:
    PIVPublicKey(PIVTokenP11& token, tul::PIVTokenKey& key) : RenamedByAWrite(token, key) {}

    Blob getSubject() override { return {}; }

protected:
    std::unique_ptr<tul::IKey> bindKey() override {
        const tul::IKey* key = cardKey_.GetPublicKey();
        return key ? key->Clone() : nullptr;
    }
};

class PIVCertificate : public RenamedByAWrite<CardCertificate> {
public:
    PIVCertificate(PIVTokenP11& token, tul::PIVTokenKey& key) : RenamedByAWrite(token, key) {}

protected:
    Blob readValue() override { return cardKey_.GetCertificate(); }
};

/// It is reported as CKK_DES whatever its cipher, and changes in memory only.
class PIVSecretKey : public CardSecretKey {
public:
    PIVSecretKey(Token& owner, const tul::BlockCipherTokenKey& key) : CardSecretKey(owner, CKK_DES, key.Clone()) {
        setLabel(key.GetInfoLabel());
    }

    void setAttributeValue(Template attributes) override {
        owner_.ensureUserLogin();
        CardSecretKey::setAttributeValue(attributes);
    }
};

}  // namespace PKCS11
