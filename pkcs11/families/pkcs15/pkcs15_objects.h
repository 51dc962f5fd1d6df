#pragma once

#include <type_traits>

#include "pkcs11/families/card/card_objects.h"
#include "pkcs11/families/pkcs15/pkcs15_token.h"

namespace PKCS11 {

/// Shows one entry of a PKCS#15 directory. The attributes are in memory, so it takes them at once; only values and
/// public keys have to be read from the card. It changes and deletes that very entry, whichever others have its iD, and
/// stays valid if the entry goes first.
template <class Base, class Entry>
class PKCS15Object : public StoredOnCard<Base> {
public:
    bool shows(const Entry& entry) const { return entry_.get() == &entry; }
    /// A key's entry may leave the card's directories with another object's, as a public key's with its private key.
    /// A certificate whose deletion failed is gone where the card says that its file is not there, as a new reading
    /// finds it; where the card fails to say, or has gone, it stays.
    bool isOnToken() override {
        if constexpr (std::is_base_of_v<tul::PKCS15KeyObject, Entry>) {
            return getCard().IsListed(*entry_);
        } else if constexpr (std::is_same_v<tul::PKCS15CertificateObject, Entry>) {
            try {
                if (deletionFailed_) return !getCard().HasLostValue(*entry_);
            } catch (const tul::Exception&) {
                // A card that has gone tells nothing: the object stays as the token holds it, and the caller hears
                // of the deletion's own failure.
            }
        }
        return true;
    }
    void destroy() override {
        try {
            StoredOnCard<Base>::destroy();
        } catch (...) {
            deletionFailed_ = true;
            throw;
        }
    }

protected:
    template <class... Arguments>
    PKCS15Object(PKCS15TokenP11& token, std::shared_ptr<const Entry> entry, Arguments... arguments)
        : StoredOnCard<Base>(token, arguments...), token_(token), entry_(std::move(entry)) {
        this->setLabel(entry_->label);
        this->setModifiable(entry_->IsModifiable());
    }

    tul::PKCS15Token& getCard() const { return token_.getPKCS15(); }

    PKCS15TokenP11& token_;
    const std::shared_ptr<const Entry> entry_;

private:
    bool deletionFailed_ = false;
};

class PKCS15Certificate : public PKCS15Object<CardCertificate, tul::PKCS15CertificateObject> {
public:
    PKCS15Certificate(PKCS15TokenP11& token, std::shared_ptr<const tul::PKCS15CertificateObject> entry);

protected:
    Blob readValue() override;
    void writeBack(Template change) override;
    void erase() override { getCard().DeleteCertificateEntry(*entry_); }
};

class PKCS15Data : public PKCS15Object<CardData, tul::PKCS15DataObject> {
public:
    PKCS15Data(PKCS15TokenP11& token, std::shared_ptr<const tul::PKCS15DataObject> entry);

protected:
    Blob readValue() override;
    void authorizeChange(Template change) override;
    void writeBack(Template change) override;
    void erase() override;
};

class PKCS15PrivateKey : public PKCS15Object<CardPrivateKey, tul::PKCS15PrivateKeyObject> {
public:
    PKCS15PrivateKey(PKCS15TokenP11& token, std::shared_ptr<const tul::PKCS15PrivateKeyObject> entry);

    CK_KEY_TYPE getKeyType() override { return token_.getPKCS15Traits().hasECKeys ? getLibraryKeyType() : CKK_RSA; }

protected:
    std::unique_ptr<tul::IKey> bindKey() override;
    void writeBack(Template) override { getCard().UpdateKeyEntry(*entry_, exportAttributes(), false); }
    void erase() override { getCard().DeletePrKeyEntry(*entry_); }
};

/// The entry may also be that of the private key.
class PKCS15PublicKey : public PKCS15Object<CardPublicKey, tul::PKCS15PrivateKeyObject> {
public:
    PKCS15PublicKey(PKCS15TokenP11& token, std::shared_ptr<const tul::PKCS15PrivateKeyObject> entry);

    CK_KEY_TYPE getKeyType() override { return token_.getPKCS15Traits().hasECKeys ? getLibraryKeyType() : CKK_RSA; }

protected:
    std::unique_ptr<tul::IKey> bindKey() override;
    void writeBack(Template) override { getCard().UpdateKeyEntry(*entry_, exportAttributes(), true); }
    void erase() override;
};

class PKCS15SecretKey : public PKCS15Object<CardSecretKey, tul::PKCS15SecretKeyObject> {
public:
    PKCS15SecretKey(PKCS15TokenP11& token, const std::shared_ptr<const tul::PKCS15SecretKeyObject>& entry);

    CK_ULONG getValueLen() override;

protected:
    std::unique_ptr<tul::IKey> bindKey() override;
    void writeBack(Template change) override;
    void erase() override;
};

}  // namespace PKCS11
