/*
 * Holds the rules that kinds of key share: which attributes each class has, how a key's origin
 * becomes flags, and what a caller may ask of a key made here. initializeGenerated filters the
 * template, initializes the key and then records its origin, because the origin flags are worked
 * out from those just set. getKeyGenMechanism later relies on the recorded CKA_LOCAL. The
 * listAttributes methods chain from the derived class towards Storage, each placing its own rows
 * before those of its base.
 */
#include "pkcs11/objects/model/keys.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace PKCS11 {
namespace {

/// What a generator decides, or what the caller cannot set on a new key. A key made in software is a session object.
constexpr CK_ATTRIBUTE_TYPE kNotAsked[] = {
    CKA_CLASS,
    CKA_TOKEN,
    CKA_KEY_TYPE,
    CKA_LOCAL,
    CKA_ALWAYS_SENSITIVE,
    CKA_NEVER_EXTRACTABLE,
    CKA_VALUE,
    CKA_VALUE_LEN,
    CKA_VALUE_BITS,
    CKA_MODULUS,
    CKA_MODULUS_BITS,
    CKA_PUBLIC_EXPONENT,
    CKA_PRIVATE_EXPONENT,
    CKA_PRIME_1,
    CKA_PRIME_2,
    CKA_EXPONENT_1,
    CKA_EXPONENT_2,
    CKA_COEFFICIENT,
    CKA_PRIME,
    CKA_SUBPRIME,
    CKA_BASE,
    CKA_EC_PARAMS,
    CKA_EC_POINT,
};

/// Each kind of key is made here by one mechanism. The library's DH keys are those of X9.42.
constexpr std::pair<CK_KEY_TYPE, CK_MECHANISM_TYPE> kGenerators[] = {
    {CKK_RSA, CKM_RSA_PKCS_KEY_PAIR_GEN}, {CKK_DSA, CKM_DSA_KEY_PAIR_GEN},
    {CKK_DH, CKM_DH_PKCS_KEY_PAIR_GEN},   {CKK_X9_42_DH, CKM_DH_PKCS_KEY_PAIR_GEN},
    {CKK_EC, CKM_EC_KEY_PAIR_GEN},        {CKK_DES, CKM_DES_KEY_GEN},
    {CKK_DES2, CKM_DES2_KEY_GEN},         {CKK_DES3, CKM_DES3_KEY_GEN},
    {CKK_AES, CKM_AES_KEY_GEN},
};

}  // namespace

CK_MECHANISM_TYPE Key::getKeyGenMechanism() {
    // A card that records how it made the key is believed.
    if (attributes_.Has(CKA_KEY_GEN_MECHANISM)) {
        const Blob stored = tul::WidenAttribute(CKA_KEY_GEN_MECHANISM, getBytes(CKA_KEY_GEN_MECHANISM), CKO_PUBLIC_KEY);
        CK_MECHANISM_TYPE recorded = CK_UNAVAILABLE_INFORMATION;
        // A record of any other size leaves CK_UNAVAILABLE_INFORMATION in place. It does not fall
        // through to the table, since the attribute is there. The copy avoids reading the bytes
        // through a pointer that may not be aligned.
        if (stored.size() == sizeof recorded) std::memcpy(&recorded, stored.data(), sizeof recorded);
        return recorded;
    }
    // The key type alone proves nothing: an imported RSA key has a row in the table but was not
    // made by that mechanism.
    if (!getLocal()) return CK_UNAVAILABLE_INFORMATION;
    const CK_KEY_TYPE type = getKeyType();
    const auto* generator = std::find_if(std::begin(kGenerators), std::end(kGenerators),
                                         [&](const auto& row) { return row.first == type; });
    // A local CKK_X9_42_DH key gives CKM_DH_PKCS_KEY_PAIR_GEN. A local key of a type without a row
    // gives CK_UNAVAILABLE_INFORMATION.
    return generator == std::end(kGenerators) ? CK_UNAVAILABLE_INFORMATION : generator->second;
}

void Key::initializeGenerated(Template attributes) {
    // Copies the entries but not the values they point to, so the caller's buffers must last until
    // initialize returns.
    std::vector<CK_ATTRIBUTE> asked;
    // Listed attributes are dropped silently, not refused. Of CKA_LABEL, CKA_TOKEN and
    // CKA_SENSITIVE, the first and the last go on to initialize.
    std::copy_if(attributes.begin(), attributes.end(), std::back_inserter(asked), [](const CK_ATTRIBUTE& attribute) {
        return std::find(std::begin(kNotAsked), std::end(kNotAsked), attribute.type) == std::end(kNotAsked);
    });
    initialize(asked);
    // Must follow initialize: it reads the CKA_SENSITIVE and CKA_EXTRACTABLE that the template may
    // just have set.
    recordOrigin(Origin::Generated);
}

void RecordOrigin(tul::AttributeList& attributes, Origin origin, bool hasSecret) {
    const bool generated = origin == Origin::Generated;
    attributes.SetBoolAttribute(CKA_LOCAL, generated);
    // A card's own record of it is believed, so a caller's claim must not reach the card.
    attributes.Remove(CKA_KEY_GEN_MECHANISM);
    // A public key stops here, as the two flags below describe a secret.
    if (!hasSecret) return;
    // A generated key that is sensitive and extractable gets true here and false below. An
    // imported one gets false for both, whatever its present flags, since its value was known
    // outside.
    attributes.SetBoolAttribute(CKA_ALWAYS_SENSITIVE, generated && attributes.GetBoolAttribute(CKA_SENSITIVE));
    attributes.SetBoolAttribute(CKA_NEVER_EXTRACTABLE, generated && !attributes.GetBoolAttribute(CKA_EXTRACTABLE));
}

CK_DATE Key::getDate(uint32_t type) const {
    Blob stored = getBytes(type);
    // CK_DATE is eight characters: four for the year, two for the month, two for the day. An
    // absent date or one of another length becomes eight blanks, which also keeps the copy below
    // within bounds.
    if (stored.size() != sizeof(CK_DATE)) stored = Blob(sizeof(CK_DATE), ' ');
    CK_DATE date;
    std::memcpy(&date, stored.data(), sizeof date);
    return date;
}

void Key::setDate(uint32_t type, const CK_DATE& date) {
    // Stores the characters as they are, in the form that getDate expects back.
    setBytes(type, Blob(ByteView(reinterpret_cast<const uint8_t*>(&date), sizeof date)));
}

void Key::listAttributes(Rows& rows) const {
    // CKA_KEY_GEN_MECHANISM has no setter, so a template cannot choose it. The setter for
    // CKA_KEY_TYPE does nothing unless a class overrides it, as SecretKey does.
    static constexpr AttributeRow kRows[] = {
        Attribute<&Key::getKeyType, &Key::setKeyType>(CKA_KEY_TYPE),
        Attribute<&Key::getId, &Key::setId>(CKA_ID),
        Attribute<&Key::getLocal, &Key::setLocal>(CKA_LOCAL),
        Attribute<&Key::getKeyGenMechanism>(CKA_KEY_GEN_MECHANISM),
        Attribute<&Key::getDerive, &Key::setDerive>(CKA_DERIVE),
        Attribute<&Key::getStartDate, &Key::setStartDate>(CKA_START_DATE),
        Attribute<&Key::getEndDate, &Key::setEndDate>(CKA_END_DATE),
    };
    rows.push_back(kRows);
    Storage::listAttributes(rows);
}

void ConfidentialKey::listAttributes(Rows& rows) const {
    // The two rules work with revealsSecrets, which needs a key that is extractable and not
    // sensitive. As each flag can move only towards secrecy, a caller cannot make a key that hides
    // its value reveal it again.
    static constexpr AttributeRow kRows[] = {
        Attribute<&ConfidentialKey::getSensitive, &ConfidentialKey::setSensitive>(CKA_SENSITIVE,
                                                                                  AttributeRow::Rule::StaysTrue),
        Attribute<&ConfidentialKey::getDecrypt, &ConfidentialKey::setDecrypt>(CKA_DECRYPT),
        Attribute<&ConfidentialKey::getSign, &ConfidentialKey::setSign>(CKA_SIGN),
        Attribute<&ConfidentialKey::getUnwrap, &ConfidentialKey::setUnwrap>(CKA_UNWRAP),
        Attribute<&ConfidentialKey::getExtractable, &ConfidentialKey::setExtractable>(CKA_EXTRACTABLE,
                                                                                      AttributeRow::Rule::StaysFalse),
        Attribute<&ConfidentialKey::getAlwaysSensitive, &ConfidentialKey::setAlwaysSensitive>(CKA_ALWAYS_SENSITIVE),
        Attribute<&ConfidentialKey::getNeverExtractable, &ConfidentialKey::setNeverExtractable>(CKA_NEVER_EXTRACTABLE),
    };
    rows.push_back(kRows);
    Key::listAttributes(rows);
}

PrivateKey::PrivateKey() {
    // Gives each flag a definite value before a template is applied. With CKA_EXTRACTABLE false, a
    // new private key does not reveal its secrets, even though CKA_SENSITIVE is false too.
    setBools({CKA_SENSITIVE, CKA_DECRYPT, CKA_SIGN, CKA_SIGN_RECOVER, CKA_UNWRAP, CKA_EXTRACTABLE, CKA_ALWAYS_SENSITIVE,
              CKA_NEVER_EXTRACTABLE},
             false);
}

void PrivateKey::listAttributes(Rows& rows) const {
    static constexpr AttributeRow kRows[] = {
        Attribute<&PrivateKey::getSubject, &PrivateKey::setSubject>(CKA_SUBJECT),
        Attribute<&PrivateKey::getSignRecover, &PrivateKey::setSignRecover>(CKA_SIGN_RECOVER),
    };
    rows.push_back(kRows);
    ConfidentialKey::listAttributes(rows);
}

void PublicKey::listAttributes(Rows& rows) const {
    static constexpr AttributeRow kRows[] = {
        Attribute<&PublicKey::getSubject, &PublicKey::setSubject>(CKA_SUBJECT),
        Attribute<&PublicKey::getTrusted, &PublicKey::setTrusted>(CKA_TRUSTED),
        Attribute<&PublicKey::getEncrypt, &PublicKey::setEncrypt>(CKA_ENCRYPT),
        Attribute<&PublicKey::getVerify, &PublicKey::setVerify>(CKA_VERIFY),
        Attribute<&PublicKey::getVerifyRecover, &PublicKey::setVerifyRecover>(CKA_VERIFY_RECOVER),
        Attribute<&PublicKey::getWrap, &PublicKey::setWrap>(CKA_WRAP),
    };
    rows.push_back(kRows);
    // Goes straight to Key, so a public key has none of the rows about sensitivity or extraction.
    Key::listAttributes(rows);
}

void SecretKey::listAttributes(Rows& rows) const {
    // Only the value is marked secret. The length stays readable even when the key hides its
    // value.
    static constexpr AttributeRow kRows[] = {
        Attribute<&SecretKey::getValue, &SecretKey::setValue>(CKA_VALUE, AttributeRow::Rule::Secret),
        Attribute<&SecretKey::getValueLen, &SecretKey::setValueLen>(CKA_VALUE_LEN),
        Attribute<&SecretKey::getEncrypt, &SecretKey::setEncrypt>(CKA_ENCRYPT),
        Attribute<&SecretKey::getVerify, &SecretKey::setVerify>(CKA_VERIFY),
        Attribute<&SecretKey::getWrap, &SecretKey::setWrap>(CKA_WRAP),
    };
    rows.push_back(kRows);
    ConfidentialKey::listAttributes(rows);
}

}  // namespace PKCS11
