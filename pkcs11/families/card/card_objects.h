#pragma once

#include "pkcs11/objects/library/tul_certificate.h"
#include "pkcs11/objects/library/tul_data.h"
#include "pkcs11/objects/library/tul_key_pair.h"
#include "pkcs11/objects/library/tul_secret_key.h"
#include "pkcs11/objects/output.h"
#include "pkcs11/objects/token.h"

// The bases of the families' objects. As they are, they change and go away in memory only; ReadOnly, UpdatedOnCard
// and StoredOnCard say otherwise.

namespace PKCS11 {

template <class Base>
class CardObject : public Base {
public:
    bool isReadFromCard() override { return true; }

protected:
    template <class... Arguments>
    explicit CardObject(Token& owner, Arguments&&... arguments)
        : Base(std::forward<Arguments>(arguments)...), owner_(owner) {
        this->setToken(true);
    }

    Token& owner_;
};

/// Its value is read on first use. A failure of that is CKR_DEVICE_ERROR, and the next call reads again.
class CardCertificate : public CardObject<TulCertificate> {
public:
    Blob getValue() override;

protected:
    explicit CardCertificate(Token& owner) : CardObject(owner) {}

    virtual Blob readValue() = 0;
};

/// Its value is read on first use. A failure of that is CKR_DEVICE_ERROR.
class CardData : public CardObject<TulData> {
public:
    Blob getValue() override;

protected:
    explicit CardData(Token& owner) : CardObject(owner) {}

    virtual Blob readValue() = 0;
};

/// Null for null.
inline std::unique_ptr<tul::IKey> CopyOf(const tul::IKey* key) {
    return key ? key->Clone() : nullptr;
}

/// A family either hands over the library's key or overrides bindKey to look for it.
template <class Base>
class CardKey : public CardObject<Base> {
protected:
    template <class... Arguments>
    explicit CardKey(Token& owner, Arguments&&... arguments)
        : CardObject<Base>(owner, std::forward<Arguments>(arguments)...) {
        this->setLocal(true);
    }

    std::unique_ptr<tul::IKey> bindKey() override { return nullptr; }

    /// Makes sure that the card has the user's login, and gives the PIN for when it loses it.
    Blob renewLogin() {
        this->owner_.ensureUserLogin();
        return this->owner_.getUserPin();
    }
};

/// The subject of the certificate that a card has for this key; empty for any other key and for null.
Blob CertificateSubjectOf(const tul::IKey* key);

/// Without a CKA_SUBJECT of its own it has that of its certificate.
template <class Base>
class CardKeyHalf : public CardKey<Base> {
public:
    Blob getSubject() override {
        const Blob stored = Base::getSubject();
        return stored.empty() ? CertificateSubjectOf(this->getKey()) : stored;
    }

protected:
    explicit CardKeyHalf(Token& owner, std::unique_ptr<tul::IKey> key = nullptr)
        : CardKey<Base>(owner, std::move(key)) {}
};

using CardPublicKey = CardKeyHalf<TulPublicKey>;

class CardPrivateKey : public CardKeyHalf<TulPrivateKey> {
public:
    std::unique_ptr<Mechanism> createDeriveMechanism(const CK_MECHANISM&, const MechanismInfo&) override {
        NotSupported();
    }

protected:
    using CardKeyHalf::CardKeyHalf;

    std::optional<Blob> authorizeUse() override { return renewLogin(); }
};

/// It computes no MACs. Its value stays on the card, so it is unextractable whatever it was made with.
class CardSecretKey : public CardKey<TulSecretKey> {
public:
    bool getExtractable() override { return false; }
    std::unique_ptr<Mechanism> createSignMechanism(const CK_MECHANISM&, const MechanismInfo&) override {
        NotSupported();
    }
    std::unique_ptr<Mechanism> createVerifyMechanism(const CK_MECHANISM&, const MechanismInfo&) override {
        NotSupported();
    }

protected:
    CardSecretKey(Token& owner, CK_KEY_TYPE keyType, std::unique_ptr<tul::IKey> key = nullptr)
        : CardKey(owner, keyType, std::move(key)) {
        setBools({CKA_SIGN, CKA_VERIFY}, false);
    }

    std::optional<Blob> authorizeUse() override { return renewLogin(); }
};

/// Asking for the private numbers of an RSA key is CKR_FUNCTION_NOT_SUPPORTED.
template <class Base>
class WithoutPrivateNumbers : public Base {
public:
    void getAttributeValue(std::span<CK_ATTRIBUTE> attributes) override {
        for (const CK_ATTRIBUTE_TYPE type : {CKA_PRIME_1, CKA_PRIME_2, CKA_PRIVATE_EXPONENT}) {
            if (TemplateFind(type, attributes)) NotSupported();
        }
        Base::getAttributeValue(attributes);
    }

protected:
    using Base::Base;
};

template <class Base>
class ReadOnly : public Base {
public:
    void setAttributeValue(Template) override { NotSupported(); }

protected:
    using Base::Base;
};

/// Changes go to the card at once. A failure there is CKR_DEVICE_ERROR, after which the object in memory
/// has the new values all the same.
template <class Base>
class UpdatedOnCard : public Base {
public:
    void setAttributeValue(Template attributes) override {
        this->ensureAttributes();
        if (attributes.empty()) return;
        authorizeChange(attributes);
        Base::setAttributeValue(attributes);
        AllErrorsAs(CKR_DEVICE_ERROR, [&] { writeBack(attributes); });
    }

protected:
    using Base::Base;

    /// The template is empty for a deletion.
    virtual void authorizeChange(Template) { this->owner_.ensureUserLogin(); }
    /// Stores the object as it is now, after the given change.
    virtual void writeBack(Template change) = 0;
};

/// So does a deletion.
template <class Base>
class StoredOnCard : public UpdatedOnCard<Base> {
public:
    void destroy() override {
        this->ensureAttributes();
        this->authorizeChange({});
        AllErrorsAs(CKR_DEVICE_ERROR, [&] { erase(); });
    }

protected:
    using UpdatedOnCard<Base>::UpdatedOnCard;

    virtual void erase() = 0;
};

/// A decryption that a card or device does in one step: it collects the cryptogram, and its result is computed once.
class OneStepDecrypt : public MechanismDecrypt {
public:
    void decryptUpdate(ByteView in, Output out) override {
        if (!plainText_.isComputed()) cryptogram_.append(in);
        out.deliverNothing();
    }
    void decryptFinal(Output out) override {
        plainText_.deliver(out, where_, [&] { return decryptWhole(cryptogram_); });
    }

protected:
    explicit OneStepDecrypt(const char* where) : where_(where) {}

    virtual Blob decryptWhole(const Blob& cryptogram) = 0;

private:
    const char* where_;
    Blob cryptogram_;
    KeptResult plainText_;
};

}  // namespace PKCS11
