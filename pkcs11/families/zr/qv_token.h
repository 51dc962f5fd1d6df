#pragma once

#include <set>

#include "lib/tokens/zr/zr_profile.h"
#include "pkcs11/families/card/card_token.h"

namespace PKCS11 {

/// The base of the families with the zr profile: one object for each entry of the card's directory that is a key, a
/// certificate or data. It also keeps the containers, through which the token manager finds keys. A family is its
/// traits and its mechanisms.
class qvToken : public CardToken {
public:
    std::unique_ptr<MechanismKeygen> createKeyPairGenerator(const CK_MECHANISM& mechanism) override;
    std::unique_ptr<MechanismKeygen> createKeyGenerator(const CK_MECHANISM& mechanism) override;

    tul::zrProfile& getProfile() const { return static_cast<tul::zrProfile&>(getCard()); }

    // For the objects and the generators. The library's keys stay its token's; null if there is none.

    /// The card's profile may span applications: an object is known by its entry in one of them. This makes that
    /// application the current one and, if the user is logged in, logs in there too.
    void enterApplication(uint8_t application);
    /// The application that holds the private key with that CKA_ID, or else the first.
    uint8_t applicationOfKeyId(const Blob& id);

    /// The key of that entry in the current application.
    tul::IKey* findTokenKeyByRecordNumber(size_t entry) const;
    tul::IKey* findTokenKeyById(const Blob& id) const;
    /// The container of the first private key with that CKA_ID.
    std::optional<size_t> findContainerForKeyId(const Blob& id) const;

    /// Has the library's token list the key of a new private key's entry.
    void registerKey(size_t entry, int32_t usage);
    /// Throws before anything is written unless the directory has room for a key pair and its container.
    void requireRoomForPair() const;
    /// The container of a new key pair. If the card refuses it, the pair is deleted again, so that the failure that
    /// the caller hears of leaves no key behind.
    size_t writeContainer(const tul::ContainerInfoRecord& container);
    /// Runs a write that adds keys to the current application. Where it fails, the key entries that it leaves in the
    /// directory, whose deletion the card refused as well, are listed as a new reading of the card lists them: the
    /// card holds them, and a write run again must not pass for the first. The failure goes on to the caller.
    template <class Write>
    auto listingWhatAFailureLeaves(Write write) -> decltype(write()) {
        const std::set<size_t> before = keyEntries();
        try {
            return write();
        } catch (...) {
            listKeyEntriesBut(before);
            throw;
        }
    }
    /// Stores a key with that value, or without one a random key. Any failure is CKR_FUNCTION_FAILED.
    std::unique_ptr<Storage> storeSecretKey(const tul::BlockCipherKeyInfoRecord& record, const Blob* value);

    enum class KeyUse { Sign, Decrypt };
    /// Throws unless a private key of the directory may be used so now, and gives the PIN that it presents to the card.
    /// By default that is the user's, after a login.
    virtual std::optional<Blob> authorizeKeyUse(KeyUse /*use*/) {
        ensureUserLogin();
        return getUserPin();
    }
    /// Whether the private keys of the directory are shown only during a login, whatever their records say.
    virtual bool listsPrivateKeysLoggedOut() const { return false; }
    /// The length of a new TripleDES key without CKA_VALUE_LEN.
    virtual int32_t defaultTripleDESLength() const { return 16; }
    /// Whether C_GenerateKey makes AES keys on the card.
    virtual bool makesAESKeys() const { return true; }
    /// Whether a secret key that C_GenerateKey makes takes its value from the card's random numbers, else the
    /// library's.
    virtual bool takesKeyValuesFromCard() const { return false; }
    /// Whether the public half of an imported key is labelled with the key's fresh UUID, else with the key's label.
    virtual bool labelsImportedPublicKeyWithUuid() const { return false; }

protected:
    /// What the token shows as its serial number when its information record has none.
    enum class SerialNumberFallback { CardSerialNumber, None };

    /// Whatever the traits say, a wrong SO PIN in initPIN is CKR_PIN_INVALID, unless the family sets it again.
    qvToken(std::unique_ptr<tul::zrProfile> profile, const CardTokenTraits& traits,
            SerialNumberFallback fallback = SerialNumberFallback::CardSerialNumber);

    /// RSA up to 1024 bits, and DES.
    void initMechanisms() override;

    /// An RSA key. Its public half is listed when the card is next read.
    std::unique_ptr<Storage> writePrivateKey(Template attributes) override;
    std::unique_ptr<Storage> writeCertificate(Template attributes) override;
    std::unique_ptr<Storage> writeData(Template attributes) override;
    std::unique_ptr<Storage> writeSecretKey(Template attributes) override;

private:
    /// Null for an entry that is no object.
    std::unique_ptr<Storage> wrap(size_t entry);
    /// The entries of the current application's directory that hold a private or a public key.
    std::set<size_t> keyEntries() const;
    void listKeyEntriesBut(const std::set<size_t>& listed);
};

/// The info record of one half of a pair, with the label and the id that the attributes hold.
template <class Record>
Record KeyRecordOf(const tul::AttributeList& attributes, uint32_t keyType) {
    Record record;
    record.label = tul::AsText(attributes.GetAttribute(CKA_LABEL));
    record.id = attributes.GetAttribute(CKA_ID);
    record.keyType = keyType;
    record.attributes = attributes;
    return record;
}

}  // namespace PKCS11
