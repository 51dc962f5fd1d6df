#pragma once

#include "pkcs11/families/card/card_objects.h"
#include "pkcs11/families/zr/qv_token.h"

namespace PKCS11 {

/// Shows one entry of a zr profile's directory, in the application that is current when it is made. Its attributes are
/// those of the entry's info record, and a change replaces the record's list with all that the object has.
template <class Base>
class qvObject : public StoredOnCard<Base> {
public:
    /// Not once the card has taken the mark of the entry's deletion, even if a later command of the deletion failed.
    bool isOnToken() override {
        const tul::ProfileObjectType type = token_.getProfile().GetApplicationEntry(application_, entry_).type;
        return type != tul::ProfileObjectType::Free && type != tul::ProfileObjectType::FailedWrite;
    }

protected:
    template <class... Arguments>
    qvObject(qvToken& token, size_t entry, Arguments... arguments)
        : StoredOnCard<Base>(token, arguments...),
          token_(token),
          entry_(entry),
          application_(token.getProfile().CurrentApplication()) {}

    /// The profile, in the object's application.
    tul::zrProfile& getProfile() const {
        token_.enterApplication(application_);
        return token_.getProfile();
    }
    /// The library's key of the object's entry.
    tul::IKey* findOwnKey() const {
        getProfile();
        return token_.findTokenKeyByRecordNumber(entry_);
    }

    /// Takes the record's fields and then its list, which overrides them.
    template <class Record>
    void load(const Record& record);
    /// The record with the object's attributes.
    template <class Record>
    Record updated(Record record);

    void erase() override { getProfile().DeleteObj(entry_); }

    qvToken& token_;
    size_t entry_;
    uint8_t application_;
};

class qvCertificate : public qvObject<CardCertificate> {
public:
    qvCertificate(qvToken& token, size_t entry) : qvObject(token, entry) {}

    /// A failure to read it is the library's, as it is.
    Blob getValue() override;

protected:
    void loadAttributes() override;
    Blob readValue() override;
    void writeBack(Template change) override;
    /// No container names it afterwards.
    void erase() override;
};

class qvData : public qvObject<CardData> {
public:
    /// Reads the info record.
    qvData(qvToken& token, size_t entry) : qvObject(token, entry) { ensureAttributes(); }
    /// An entry that has just been written. The card holds the object whole, so a card that fails the reading of its
    /// info record leaves that reading until the object is first used.
    struct Written {};
    qvData(qvToken& token, size_t entry, Written);

protected:
    void loadAttributes() override;
    Blob readValue() override { return getProfile().ReadData(entry_); }
    /// If the card has no room for a new value, the object keeps the old one.
    void writeBack(Template change) override;
};

class qvPrivateKey : public qvObject<CardPrivateKey> {
public:
    qvPrivateKey(qvToken& token, size_t entry) : qvObject(token, entry) {}

    CK_KEY_TYPE getKeyType() override;
    // Each asks the token first, which says what the key presents to the card.
    std::unique_ptr<Mechanism> createSignMechanism(const CK_MECHANISM& mechanism, const MechanismInfo& info) override;
    std::unique_ptr<Mechanism> createDecryptMechanism(const CK_MECHANISM& mechanism,
                                                      const MechanismInfo& info) override;

protected:
    void loadAttributes() override;
    std::unique_ptr<tul::IKey> bindKey() override;
    std::optional<Blob> authorizeUse() override { return token_.authorizeKeyUse(use_); }
    void writeBack(Template change) override;
    /// Its container goes too.
    void erase() override;

private:
    qvToken::KeyUse use_ = qvToken::KeyUse::Sign;
};

class qvPublicKey : public qvObject<CardPublicKey> {
public:
    qvPublicKey(qvToken& token, size_t entry) : qvObject(token, entry) {}

    CK_KEY_TYPE getKeyType() override;

protected:
    void loadAttributes() override;
    /// That of the private key in the same key file or, without one, of the first with the same CKA_ID.
    std::unique_ptr<tul::IKey> bindKey() override;
    void writeBack(Template change) override;
};

class qvSecretKey : public qvObject<CardSecretKey> {
public:
    /// Reads the info record.
    qvSecretKey(qvToken& token, size_t entry) : qvObject(token, entry, CKK_DES) { ensureAttributes(); }

    CK_ULONG getValueLen() override;

protected:
    void loadAttributes() override;
    std::unique_ptr<tul::IKey> bindKey() override;
    void writeBack(Template change) override;
};

}  // namespace PKCS11
