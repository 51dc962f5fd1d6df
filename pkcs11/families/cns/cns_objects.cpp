/*
 * Shows the fixed contents of a CNS card as PKCS#11 objects: the card certificate, both halves of
 * the authentication key, the system keys and the data files. The objects work through the
 * V4qvToken they are given, which has to outlive them. Changes to the certificate, the private key
 * and the data files first ask whether the profile still allows them; the write then goes to the
 * token or its CNS profile. A new value for a system key has no such check and is left to the
 * card's rules.
 */
#include "pkcs11/families/cns/cns_objects.h"

#include "lib/cards/configuration.h"
#include "lib/cards/status_words.h"
#include "lib/cards/token/on_card_cipher.h"
#include "lib/cards/token/token_key.h"
#include "lib/core/ber_coder.h"
#include "lib/crypto/secret/block_cipher_key.h"

namespace PKCS11 {
namespace {

/// The setting of that name, or the name itself.
Blob NamedBySetting(std::string_view name) {
    return Blob(tul::ReadRegistryString(std::string(name)).value_or(std::string(name)));
}

// Asks the virtual isModifiable, so the rule of the object's own class decides.
void RequireModifiable(Storage& object) {
    if (!object.isModifiable()) throw PKCS11Exception(CKR_ATTRIBUTE_READ_ONLY);
}

}  // namespace

V4qvCartaCertificate::V4qvCartaCertificate(V4qvToken& token) : CardCertificate(token), cns_(token) {
    setLabel(NamedBySetting(tul::CNSFileOf(tul::CNSObject::CardCertificate).name));
    // The same id as on the authentication key pair, by which clients find the key that belongs to
    // a certificate.
    setId(token.authenticationKeyId());
}

bool V4qvCartaCertificate::isModifiable() {
    return !cns_.isProfileLocked();
}

Blob V4qvCartaCertificate::readValue() {
    // Stands outside the try, so a failed read reaches the caller and does not pass for a file
    // without a certificate.
    Blob value = cns_.getCNSProfile().ReadFile(tul::CNSFileOf(tul::CNSObject::CardCertificate));
    try {
        // The file is filled up with zeros, which clients refuse behind a certificate.
        value.resize(tul::BERCoder().Import(value));
        // Parsing and exporting lets through only what the library can read as X.509; anything
        // else lands in the handler below.
        return tul::Certificate("X509", value).Export();
    } catch (const tul::Exception&) {
        // A file that holds no certificate, as on a card not yet personalised, shows none.
        return {};
    }
}

void V4qvCartaCertificate::setAttributeValue(Template attributes) {
    RequireModifiable(*this);
    // Taken before the base class changes the object, because the handler below needs the old
    // value to go back to.
    const Blob before = getValue();
    // Outside the try, so a template that the base class refuses keeps its own error code and the
    // file is not written.
    TulCertificate::setAttributeValue(attributes);
    try {
        cns_.writeCardCertificate(getValue());
    } catch (...) {
        // The object shows what the file still holds.
        value_ = {};
        if (!before.empty()) keepValue(before);
        throw PKCS11Exception(CKR_DEVICE_ERROR);
    }
}

V4qvCartaPrivateKey::V4qvCartaPrivateKey(V4qvToken& token, const tul::IKey& key)
    : WithoutPrivateNumbers(token, key.Clone()), cns_(token) {
    setBools({CKA_DECRYPT, CKA_SIGN}, true);
    // It takes the user's login, and clients log in only for a private object.
    setPrivate(true);
    setLabel(NamedBySetting(tul::cns_key_objects::kName));
    setId(token.authenticationKeyId());
}

bool V4qvCartaPrivateKey::isModifiable() {
    return !cns_.isProfileLocked();
}

void V4qvCartaPrivateKey::setAttributeValue(Template attributes) {
    // An empty template changes nothing and succeeds, even on a closed profile and without a
    // login.
    if (attributes.empty()) return;
    RequireModifiable(*this);
    cns_.ensureUserLogin();
    // All three parts are fetched before anything changes, so a template that lacks one leaves the
    // object and the card as they were.
    const Blob modulus = Required(TemplateGetBlob(CKA_MODULUS, attributes));
    const Blob d = Required(TemplateGetBlob(CKA_PRIVATE_EXPONENT, attributes));
    const Blob e = Required(TemplateGetBlob(CKA_PUBLIC_EXPONENT, attributes));
    // Splits the template: of CKA_LABEL, CKA_MODULUS and CKA_PUBLIC_EXPONENT, say, only CKA_LABEL
    // goes to the base class, while the parts of the key go to the card.
    std::vector<CK_ATTRIBUTE> rest;
    for (const CK_ATTRIBUTE& attribute : attributes) {
        const CK_ATTRIBUTE_TYPE type = attribute.type;
        if (type != CKA_MODULUS && type != CKA_PRIVATE_EXPONENT && type != CKA_PUBLIC_EXPONENT) {
            rest.push_back(attribute);
        }
    }
    // Comes before the card is written, so an attribute that the base class refuses leaves the key
    // on the card alone.
    CardPrivateKey::setAttributeValue(rest);
    cns_.getCNSProfile().UpdateAuthenticationKeyPair(modulus, d, e);
}

// The cast is to a reference: a key that is no TokenKey ends in std::bad_cast.
V4qvCartaPublicKey::V4qvCartaPublicKey(V4qvToken& token, const tul::IKey& key)
    : CardKey(token, CopyOf(dynamic_cast<const tul::TokenKey&>(key).GetPublicKey())) {
    setLabel(NamedBySetting(tul::cns_key_objects::kName));
    setId(token.authenticationKeyId());
}

// Only the cipher name "DES" gives CKK_DES; any other name is taken for CKK_DES3.
V4qvCartaSecretKey::V4qvCartaSecretKey(V4qvToken& token, const tul::IKey& key)
    : CardKey(token, key.GetBlobParam(tul::KeyParam::Cipher) == Blob("DES") ? CKK_DES : CKK_DES3, key.Clone()),
      cns_(token) {
    setPrivate(false);
    setBools({CKA_SENSITIVE, CKA_ALWAYS_SENSITIVE, CKA_NEVER_EXTRACTABLE}, true);
    setBools({CKA_EXTRACTABLE, CKA_WRAP, CKA_SIGN, CKA_VERIFY, CKA_ENCRYPT, CKA_DECRYPT}, false);
    // The label comes from the key's record on the card, so the key has to be a BlockCipherKey
    // with an OnCardBlockCipher; both casts throw for anything else.
    const auto& cipher =
        dynamic_cast<const tul::OnCardBlockCipher&>(dynamic_cast<const tul::BlockCipherKey&>(key).GetBlockCipher());
    setLabel(NamedBySetting(cipher.GetKeyInfo().label));
}

void V4qvCartaSecretKey::setAttributeValue(Template attributes) {
    const std::optional<Blob> value = TemplateGetBlob(CKA_VALUE, attributes);
    // Without CKA_VALUE the call succeeds and changes nothing, whatever else the template holds.
    if (!value) return;
    try {
        cns_.ensureUserLogin();
    } catch (const PKCS11Exception& error) {
        // Without a login the card tells whether its rules allow the write; a PIN that it refused ends the call.
        if (error.value() != CKR_USER_NOT_LOGGED_IN) throw;
    }
    AllErrorsAs(CKR_DEVICE_ERROR, [&] {
        std::unique_ptr<tul::IKey> key = requireKey().Clone();
        // The PIN has to be in place before the raw key, whose setting is the write itself. Both
        // are set on the clone and not on the key that this object holds.
        if (!cns_.getUserPin().empty()) key->SetParam(tul::KeyParam::Pin, cns_.getUserPin());
        key->SetParam(tul::KeyParam::RawKey, *value);
    });
}

CK_ULONG V4qvCartaSecretKey::getValueLen() {
    const tul::IKey* key = getKey();
    if (!key) throw PKCS11Exception(CKR_KEY_UNEXTRACTABLE);
    return static_cast<CK_ULONG>(key->GetParam(tul::KeyParam::KeySize));
}

// Keeps a reference to the row, which therefore has to live as long as the object.
V4qvCartaData::V4qvCartaData(V4qvToken& token, const tul::CNSFile& file) : CardObject(token), cns_(token), file_(file) {
    setLabel(NamedBySetting(file.name));
    setObjectId(NamedBySetting(file.name));
    setApplication(NamedBySetting(tul::kCNSApplication));
}

// Throws only if all three hold: the layout asks for a login, no user is logged in, and the
// profile is closed. On an open profile the same file needs no login here.
void V4qvCartaData::requireLoginIfLocked(bool needed) {
    if (needed && !cns_.isUserLoggedIn() && cns_.isProfileLocked()) {
        throw PKCS11Exception(CKR_USER_NOT_LOGGED_IN);
    }
}

bool V4qvCartaData::isModifiable() {
    return tul::StaysWritable(file_) || !cns_.isProfileLocked();
}

Blob V4qvCartaData::getValue() {
    requireLoginIfLocked(tul::ReadNeedsLogin(file_));
    return cns_.getCNSProfile().ReadFile(file_);
}

void V4qvCartaData::setAttributeValue(Template attributes) {
    for (const CK_ATTRIBUTE_TYPE fixed : {CKA_APPLICATION, CKA_OBJECT_ID, CKA_MODIFIABLE}) {
        // The mere presence of one of these is refused, even with the value the object already
        // has.
        if (TemplateFind(fixed, attributes)) throw PKCS11Exception(CKR_ATTRIBUTE_READ_ONLY);
    }
    const std::optional<Blob> value = TemplateGetBlob(CKA_VALUE, attributes);
    // Other attributes are passed over without an error: a template with only CKA_LABEL succeeds
    // and writes nothing.
    if (!value) return;
    // Asked before the login, so a file that can no longer change is reported as read-only and not
    // as one that wants a login.
    RequireModifiable(*this);
    requireLoginIfLocked(tul::WriteNeedsLogin(file_));
    try {
        cns_.getCNSProfile().WriteFile(file_, *value);
    } catch (const tul::SmartcardException& error) {
        // Lets the caller tell a full card from a write that failed for another reason.
        throw PKCS11Exception(error.code() == tul::sw::NotEnoughMemory ? CKR_DEVICE_MEMORY : CKR_FUNCTION_FAILED);
    } catch (const tul::Exception&) {
        throw PKCS11Exception(CKR_FUNCTION_FAILED);
    }
}

}  // namespace PKCS11
