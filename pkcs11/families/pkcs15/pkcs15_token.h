#pragma once

#include <set>

#include "lib/pkcs15/pkcs15_token.h"
#include "pkcs11/families/card/card_token.h"

namespace PKCS11 {

/// DES for the alternative desKey, and TripleDES for every other.
CK_KEY_TYPE DESOrDES3(tul::PKCS15SecretKeyObject::Type type);

/// What tells the PKCS#15 families apart, beyond their CardTokenTraits.
struct PKCS15Traits {
    enum class Dates { FirstEightBytes, OnlyEightBytes };
    enum class SecretKeyLengths { Any, DESOrTwoKeyDES3, DESOrAnyDES3 };

    /// Else keys sign, decrypt, verify and encrypt whatever their usage flags say.
    bool honoursMainUsage = true;
    /// Else every key pair is reported as RSA, without a look at the card.
    bool hasECKeys = true;
    Dates dates = Dates::FirstEightBytes;
    CK_KEY_TYPE (*secretKeyType)(tul::PKCS15SecretKeyObject::Type) = DESOrDES3;
    /// Which CKA_VALUE_LEN a new DES or TripleDES key may have before the cipher and the card have their say.
    SecretKeyLengths secretKeyLengths = SecretKeyLengths::DESOrAnyDES3;
    bool publicDataNeedsLogin = true;
    /// Whether the card's DeleteSecretKey names a key by its path. Else by its key reference.
    bool deletesSecretKeysByPath = false;
    /// Whether the card's own serial number, in hexadecimal, stands in where TokenInfo has none.
    bool fallsBackOnCardSerial = false;

    // The places that the generators' errors name.
    const char* keyPairGenerator = "PKCS15MechanismGenerateKeyPair::generateKeyPair";
    const char* keyGenerator = "PKCS15MechanismGenerateKey::generateKey";
};

/// DES for the alternative desKey, TripleDES for des2Key and des3Key, and AES for otherKey and genericSecretKey, as
/// which the library keeps AES keys.
CK_KEY_TYPE DESDES3OrAES(tul::PKCS15SecretKeyObject::Type type);

/// TripleDES for des2Key and des3Key, AES for otherKey, and DES for desKey and for a genericSecretKey, which names no
/// cipher.
CK_KEY_TYPE ByTheirChoice(tul::PKCS15SecretKeyObject::Type type);

/// The PKCS#15 applications of native card systems: RSA keys whose usage flags are left aside, dates only where they
/// have exactly eight bytes, and DES, TripleDES and AES keys.
inline constexpr PKCS15Traits kNativeCardTraits{.honoursMainUsage = false,
                                                .hasECKeys = false,
                                                .dates = PKCS15Traits::Dates::OnlyEightBytes,
                                                .secretKeyType = DESDES3OrAES};

/// The base of the PKCS#15 families: one object for each entry of the card's directories. A family is its traits and
/// its mechanisms.
class PKCS15TokenP11 : public CardToken {
public:
    /// False for a card without TokenInfo.
    bool isLoaded() override { return getPKCS15().GetTokenInfo() != nullptr; }

    std::unique_ptr<MechanismKeygen> createKeyPairGenerator(const CK_MECHANISM& mechanism) override;
    std::unique_ptr<MechanismKeygen> createKeyGenerator(const CK_MECHANISM& mechanism) override;

    tul::PKCS15Token& getPKCS15() const { return static_cast<tul::PKCS15Token&>(getCard()); }
    const PKCS15Traits& getPKCS15Traits() const { return pkcs15Traits_; }

    // For the objects and the generators.

    /// The login for writing a data object, whose failure only some families pass over for a public one.
    void authorizeData(bool isPrivate);
    /// Gives the key a CKA_ID if it has none. Any failure is CKR_FUNCTION_FAILED.
    std::unique_ptr<Storage> importSecretKey(tul::BlockCipherKeyInfoRecord record, const Blob& value);
    /// The entries of the card's directories, by which those of a write are told from those before it.
    using Entries = std::set<const void*>;
    Entries listEntries();
    /// The objects of the pair written since `before`. The public one is null if the card lists none for it.
    KeyPair wrapNewKeyPair(const Entries& before);

    /// Whether generateECKeyPair may be called.
    virtual bool generatesECKeys() const { return false; }
    /// Both lists hold the CKA_EC_PARAMS and CKA_EC_POINT of their templates.
    virtual void generateECKeyPair(const tul::AttributeList& /*privateAttributes*/,
                                   const tul::AttributeList& /*publicAttributes*/) {
        NotSupported();
    }

protected:
    PKCS15TokenP11(std::unique_ptr<tul::PKCS15Token> card, const CardTokenTraits& traits,
                   const PKCS15Traits& pkcs15Traits);

    Blob getManufacturerID() override;
    void initMechanisms() override = 0;

    /// An RSA key. Its public half is listed here.
    std::unique_ptr<Storage> writePrivateKey(Template attributes) override;
    std::unique_ptr<Storage> writeCertificate(Template attributes) override;
    std::unique_ptr<Storage> writeData(Template attributes) override;
    std::unique_ptr<Storage> writeSecretKey(Template attributes) override;

private:
    PKCS15Traits pkcs15Traits_;
};

}  // namespace PKCS11
