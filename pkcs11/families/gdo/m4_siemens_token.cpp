/*
 * Shows the GDO directory of a Siemens M4 card as PKCS#11 objects and adds new keys and
 * certificates to it. The constructor takes the label, serial number and PIN lengths from the
 * profile, then lists the key halves that each key object's state allows and the certificates in
 * use. Imported and generated keys both pass through registerKey, which ties a directory object to
 * a key of the profile. The listed objects hold references into the directory, so its objects must
 * stay where they are while the token lives.
 */
#include "pkcs11/families/gdo/m4_siemens_token.h"

#include "lib/core/exceptions.h"
#include "pkcs11/families/card/new_objects.h"
#include "pkcs11/families/gdo/m4_siemens_objects.h"

namespace PKCS11 {
namespace {

namespace gdo = tul::gdo;

constexpr CardTokenTraits kTraits{.manufacturer = "Siemens", .refusedCalls = call::SeedRandom | call::GenerateKey};
constexpr tul::SizeRange kRSA{tul::cardos_rsa::kMinBits, tul::M4SiemensProfile::kKeyBits};

uint8_t StateOf(const tul::GDOBaseObject& object) {
    return object.State();
}

}  // namespace

M4SiemensToken::M4SiemensToken(std::unique_ptr<tul::M4SiemensProfile> profile)
    : CardToken(std::move(profile), kTraits) {
    tul::M4SiemensProfile& card = getProfile();
    label_ = Blob(card.GetProfileName());
    serialNumber_ = card.GetSerialNumber();
    setPinLengths(card.GetUserPinLengths());

    for (size_t index = 0; index < card.GetTokenKeyCount(); ++index) {
        const auto* key = dynamic_cast<const tul::M4SiemensKey*>(&card.GetTokenKey(index));
        // Skips keys of another class, keys without a directory object and objects without a state
        // attribute, so that the state is read only where there is one.
        if (!key || !key->GetObject() || key->GetObject()->GetAttribute(gdo::kState).empty()) continue;
        const uint8_t state = StateOf(*key->GetObject());
        // A filled object passes both this test and the next and is listed as two objects; one
        // marked private-only or public-only gives a single half, and a freed one gives none.
        if (state == gdo::kFilled || state == gdo::kPrivateOnly) {
            objects_.add(std::make_unique<M4SiemensPrivateKey>(*this, *key));
        }
        if (state == gdo::kFilled || state == gdo::kPublicOnly) {
            objects_.add(std::make_unique<M4SiemensPublicKey>(*this, *key));
        }
    }
    // A card without a certificate sequence gives null here and simply lists no certificates.
    if (const tul::GDOObjectSequence* certificates = card.FindSequence(gdo::kCertificates)) {
        for (size_t index = 0; index < certificates->GetCount(); ++index) {
            tul::GDOBaseObject& object = certificates->GetGDOObject(index);
            if (object.IsInUse()) objects_.add(std::make_unique<M4SiemensCertificate>(*this, object));
        }
    }
}

void M4SiemensToken::initMechanisms() {
    using mechanism_flags::Enciphers;
    // These sizes are in bytes, while those of RSA are in bits: 16 stands for Triple DES with two
    // keys, 24 for three.
    constexpr tul::SizeRange kDES{8, 8};
    constexpr tul::SizeRange kDES3{16, 24};
    addMechanisms(mechanisms::RSASigning(), kRSA);
    addMechanisms({CKM_RSA_PKCS_KEY_PAIR_GEN}, kRSA);
    // Raw RSA only signs and verifies here, and DES, without padding, is the library's and not the card's.
    addMechanisms({CKM_RSA_X_509}, kRSA, CKF_HW | mechanism_flags::Signs);
    addMechanisms({CKM_DES3_KEY_GEN}, kDES3, CKF_GENERATE);
    addMechanisms({CKM_DES3_CBC, CKM_DES3_ECB}, kDES3, Enciphers);
    addMechanisms({CKM_DES_KEY_GEN}, kDES, CKF_GENERATE);
    addMechanisms({CKM_DES_CBC, CKM_DES_ECB}, kDES, Enciphers);
}

std::unique_ptr<MechanismKeygen> M4SiemensToken::createKeyPairGenerator(const CK_MECHANISM& mechanism) {
    // Key pair generation takes no parameter, so any parameter length but zero is refused before a
    // generator is made.
    if (mechanism.ulParameterLen != 0) throw PKCS11Exception(CKR_ARGUMENTS_BAD);
    return std::make_unique<M4SiemensMechanismGenerateKeyPair>(*this);
}

// The new key keeps the address of the directory object, which therefore has to outlive it. Call
// this once for each new object, since each call adds another key to the profile.
tul::M4SiemensKey& M4SiemensToken::registerKey(tul::RSAObject& object) {
    const Blob id = object.GetAttribute(gdo::kId);
    const Blob usage = object.GetAttribute(gdo::kUsage);
    tul::M4SiemensProfile& card = getProfile();
    // Only the two lowest bits of the usage byte are passed on: 0x07 becomes 0x03. An empty usage
    // or id attribute counts as 0, which also avoids reading the first byte of an empty blob.
    card.AddTokenKey(std::make_unique<tul::M4SiemensKey>(card, usage.empty() ? 0 : usage[0] & 0x03,
                                                         id.empty() ? 0 : id[0], &object));
    // Relies on AddTokenKey appending, so that the last key is the one just added. The cast to a
    // reference throws on another class instead of giving null.
    return dynamic_cast<tul::M4SiemensKey&>(card.GetTokenKey(card.GetTokenKeyCount() - 1));
}

std::unique_ptr<Storage> M4SiemensToken::writePrivateKey(Template attributes) {
    ensureUserLogin();
    // All three numbers are fetched before the card is touched. The primes are not looked at, even
    // if the template has them.
    const Blob modulus = Required(TemplateGetBlob(CKA_MODULUS, attributes));
    const Blob privateExponent = Required(TemplateGetBlob(CKA_PRIVATE_EXPONENT, attributes));
    const Blob publicExponent = Required(TemplateGetBlob(CKA_PUBLIC_EXPONENT, attributes));
    tul::M4SiemensProfile& card = getProfile();
    // The key is listed with the caller's label and CKA_ID in the one write, so that a card that fails it keeps no
    // key that the session does not show.
    tul::RSAObject& object = card.ImportKeyObject(modulus, privateExponent, publicExponent,
                                                  TemplateGetBlob(CKA_LABEL, attributes).value_or(Blob()),
                                                  TemplateGetBlob(CKA_ID, attributes).value_or(Blob()));
    auto key = std::make_unique<M4SiemensPrivateKey>(*this, registerKey(object));
    // The directory has no room for it: read from the card again, the key is the card's.
    key->recordOrigin(Origin::Imported);
    return key;
}

std::unique_ptr<Storage> M4SiemensToken::writeCertificate(Template attributes) {
    // The login comes before the template is examined, and both before the card is written.
    ensureUserLogin();
    const Blob value = CertificateValueOf(attributes);
    // A label or CKA_ID missing from the template is stored as an empty blob, not refused.
    tul::GDOBaseObject& object =
        getProfile().StoreCertificate(value, TemplateGetBlob(CKA_LABEL, attributes).value_or(Blob()),
                                      TemplateGetBlob(CKA_ID, attributes).value_or(Blob()));
    return std::make_unique<M4SiemensCertificate>(*this, object);
}

}  // namespace PKCS11
