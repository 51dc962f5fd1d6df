/*
 * Translates PKCS#11 attribute lists into the directory objects of keys, and those objects back
 * into the facts needed to use a key. Tables that pair an attribute with a flag drive both the
 * setting of flags and the test for whether a list sets any, on which the choice of the usual
 * usage mostly rests. New pairs go through DescribeKeyPair, after which the generated and the
 * imported variant add names and access flags in their own way. Nothing here talks to a card or
 * keeps state between calls.
 */
#include "lib/pkcs15/key_description.h"

#include "lib/cards/token/token.h"
#include "lib/core/conversions.h"

namespace tul {
namespace {

using Flags = PKCS15CommonKeyAttributes;
using SecretType = PKCS15SecretKeyObject::Type;

// One row of a table: the boolean PKCS#11 attribute and the bit it controls. SetUsage and SetsAny
// read the same rows, so a new row affects the default usage as well as the flag.
struct FlagAttribute {
    uint32_t type;
    uint8_t mask;
};
using FlagTable = std::span<const FlagAttribute>;

constexpr FlagAttribute kPrivateUsage[] = {{CKA_DECRYPT, Flags::kDecrypt},
                                           {CKA_SIGN, Flags::kSign},
                                           {CKA_SIGN_RECOVER, Flags::kSignRecover},
                                           {CKA_WRAP, Flags::kWrap},
                                           {CKA_UNWRAP, Flags::kUnwrap}};
constexpr FlagAttribute kPublicUsage[] = {{CKA_ENCRYPT, Flags::kEncrypt},
                                          {CKA_VERIFY, Flags::kVerify},
                                          {CKA_VERIFY_RECOVER, Flags::kVerifyRecover},
                                          {CKA_WRAP, Flags::kWrap},
                                          {CKA_UNWRAP, Flags::kUnwrap}};
constexpr FlagAttribute kSecretUsage[] = {{CKA_ENCRYPT, Flags::kEncrypt}, {CKA_DECRYPT, Flags::kDecrypt}};
constexpr FlagAttribute kAccessFlags[] = {{CKA_SENSITIVE, Flags::kSensitive},
                                          {CKA_EXTRACTABLE, Flags::kExtractable},
                                          {CKA_ALWAYS_SENSITIVE, Flags::kAlwaysSensitive},
                                          {CKA_NEVER_EXTRACTABLE, Flags::kNeverExtractable},
                                          {CKA_LOCAL, Flags::kLocal}};

// BIT STRINGs, each with its count of unused bits in front.
constexpr auto kUsualPrivateUsage = "0264";       // decrypt, sign, unwrap
// Worked through: 0x8A is 1000 1010, so counted from the left bits 0, 4 and 6 are set, and the
// leading 01 says that the last bit is unused.
constexpr auto kUsualPublicUsage = "018A";        // encrypt, wrap, verify
constexpr auto kUsualSecretUsage = "00C0";        // encrypt, decrypt
constexpr auto kGeneratedPrivateAccess = "03B8";  // sensitive, always sensitive, never extractable, local
constexpr auto kGeneratedPublicAccess = "0308";   // local
constexpr auto kSecretObjectFlags = "00C0";       // private, modifiable

constexpr uint8_t kKeyInfoReference = 0x01;
constexpr int32_t kUsualKeyBits = 1024;

// An attribute that is present but false counts like an absent one. A list that denies every usage
// therefore gets the usual usage, just as an empty list does.
bool SetsAny(const AttributeList& attributes, FlagTable table) {
    return std::any_of(table.begin(), table.end(),
                       [&](const FlagAttribute& flag) { return attributes.GetBoolAttribute(flag.type); });
}

// Writes every flag of the table, clearing those whose attribute is false or absent. Flags that
// the table doesn't name keep their value.
void SetUsage(const AttributeList& attributes, FlagTable table, Flags& key) {
    for (const FlagAttribute& flag : table) key.SetUsage(flag.mask, attributes.GetBoolAttribute(flag.type));
}

// Reduces the flags to the two operations that key_usage is asked for here. A key that may only
// unwrap gives 0, which both callers that test the result treat as no usage.
int32_t TokenKeyUsage(const Flags& key) {
    return (key.HasUsage(Flags::kSign) ? key_usage::Sign : 0) |
           (key.HasUsage(Flags::kDecrypt) ? key_usage::Decrypt : 0);
}

// The iD has to be settled first, because an empty label copies it. With both empty, one new UUID
// serves as iD and label.
void Name(PKCS15KeyObject& key, const Blob& iD, const Blob& label) {
    key.iD = iD.empty() ? Blob(createUUID()) : iD;
    key.label = label.empty() ? key.iD : label;
}

// The place's pinId is not applied here: private keys take it through MarkPrivate, secret keys
// through authId.
void Place(PKCS15KeyObject& key, const PKCS15KeyPlace& place) {
    key.keyReference = place.keyReference;
    key.path().efidOrPath = place.path;
}

/// Everything but the names and the access flags.
PKCS15KeyPair DescribeKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                              const PKCS15KeyPlace& place, size_t bits, PKCS15PrivateKeyObject::Type type) {
    // Filled once and then copied into both halves, so reference, path, type and size agree.
    // Whatever differs between the halves has to be set after the copy.
    PKCS15PrivateKeyObject key;
    Place(key, place);
    key.keyType = type;
    if (type == PKCS15PrivateKeyObject::Type::RSA) key.modulusLength = short2blob(static_cast<uint16_t>(bits));
    key.keyInfoReference = {kKeyInfoReference};

    PKCS15KeyPair pair{key, key};
    pair.privateKey.MarkPrivate(place.pinId);
    // The test is for signing or decrypting, not for any usage at all: a list with only CKA_UNWRAP
    // returns 0 and has its flags replaced by the usual ones. The public half below uses SetsAny
    // instead, so there CKA_WRAP alone is kept.
    if (SetPrivateKeyUsage(privateAttributes, pair.privateKey) == 0) {
        pair.privateKey.usage = hex2blob(kUsualPrivateUsage);
    }
    pair.publicKey.MarkPublic();
    pair.publicKey.native = {0x00};
    SetPublicKeyUsage(publicAttributes, pair.publicKey);
    if (!SetsAny(publicAttributes, kPublicUsage)) pair.publicKey.usage = hex2blob(kUsualPublicUsage);
    return pair;
}

}  // namespace

int32_t SetPrivateKeyUsage(const AttributeList& attributes, PKCS15CommonKeyAttributes& key) {
    SetUsage(attributes, kPrivateUsage, key);
    return TokenKeyUsage(key);
}

void SetPublicKeyUsage(const AttributeList& attributes, PKCS15CommonKeyAttributes& key) {
    SetUsage(attributes, kPublicUsage, key);
}

void SetSecretKeyUsage(const AttributeList& attributes, PKCS15CommonKeyAttributes& key) {
    SetUsage(attributes, kSecretUsage, key);
}

void SetKeyAccessFlags(const AttributeList& attributes, PKCS15CommonKeyAttributes& key) {
    for (const FlagAttribute& flag : kAccessFlags) key.SetAccessFlag(flag.mask, attributes.GetBoolAttribute(flag.type));
}

// Guards the setters, which would clear flags for absent attributes. One true attribute is enough
// to rewrite its whole group: a list with only CKA_EXTRACTABLE true also clears the sensitive
// flag, while a list with only CKA_SENSITIVE false changes no access flag.
void UpdateKeyAttributes(const AttributeList& attributes, KeyClass keyClass, PKCS15CommonKeyAttributes& key) {
    FlagTable usage = kSecretUsage;
    if (keyClass == KeyClass::Private) usage = kPrivateUsage;
    if (keyClass == KeyClass::Public) usage = kPublicUsage;

    if (const Blob iD = attributes.GetAttribute(CKA_ID); !iD.empty()) key.iD = iD;
    if (SetsAny(attributes, usage)) SetUsage(attributes, usage, key);
    if (SetsAny(attributes, kAccessFlags)) SetKeyAccessFlags(attributes, key);
}

PKCS15KeyPair DescribeGeneratedKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                                       const PKCS15KeyPlace& place, size_t bits, PKCS15PrivateKeyObject::Type type) {
    PKCS15KeyPair pair = DescribeKeyPair(privateAttributes, publicAttributes, place, bits, type);
    // Both halves take the private list's iD, which is what ties them together; a CKA_ID in the
    // public list is not read. The labels come from each half's own list, and the access flags are
    // fixed whatever the lists ask.
    pair.privateKey.iD = pair.publicKey.iD = privateAttributes.GetAttribute(CKA_ID);
    pair.privateKey.label = privateAttributes.GetAttribute(CKA_LABEL);
    pair.privateKey.accessFlags = hex2blob(kGeneratedPrivateAccess);
    pair.publicKey.label = publicAttributes.GetAttribute(CKA_LABEL);
    pair.publicKey.accessFlags = hex2blob(kGeneratedPublicAccess);
    return pair;
}

PKCS15KeyPair DescribeImportedKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                                      const PKCS15KeyPlace& place, size_t bits) {
    PKCS15KeyPair pair =
        DescribeKeyPair(privateAttributes, publicAttributes, place, bits, PKCS15PrivateKeyObject::Type::RSA);
    Name(pair.privateKey, privateAttributes.GetAttribute(CKA_ID), privateAttributes.GetAttribute(CKA_LABEL));
    // Runs after the private half is named, so that a UUID made there is shared instead of a
    // second one being created. The public list's own label and iD are not used.
    Name(pair.publicKey, pair.privateKey.iD, pair.privateKey.label);
    SetKeyAccessFlags(privateAttributes, pair.privateKey);
    SetKeyAccessFlags(publicAttributes, pair.publicKey);
    return pair;
}

PKCS15SecretKeyObject DescribeSecretKey(const BlockCipherKeyInfoRecord& record, const PKCS15KeyPlace& place) {
    PKCS15SecretKeyObject key;
    Place(key, place);
    Name(key, record.attributes.GetAttribute(CKA_ID), Blob(record.label));
    key.flags = hex2blob(kSecretObjectFlags);
    key.authId = {place.pinId};
    if (record.cipherName == "DES") key.keyType = SecretType::DES;
    if (record.cipherName == "TripleDES") key.keyType = SecretType::DES3;
    // The record counts bytes and the object bits: 24 bytes are stored as 192, which KeyInfoOf
    // turns back into 24.
    key.keyLen = short2blob(static_cast<uint16_t>(record.keyLength * 8));
    SetSecretKeyUsage(record.attributes, key);
    if (!SetsAny(record.attributes, kSecretUsage)) key.usage = hex2blob(kUsualSecretUsage);
    SetKeyAccessFlags(record.attributes, key);
    return key;
}

// The result holds no usage attribute, so SetsAny finds none and the describing functions fall
// back to the usual usage.
AttributeList NameOnly(const AttributeList& attributes) {
    AttributeList name;
    for (const uint32_t type : {CKA_LABEL, CKA_ID}) name.SetAttribute(type, attributes.GetAttribute(type));
    return name;
}

// For callers of DescribeGeneratedKeyPair, which, unlike the import, doesn't fill in an empty
// label or iD.
AttributeList NewKeyName() {
    const Blob uuid(createUUID());
    AttributeList attributes;
    attributes.SetAttribute(CKA_LABEL, uuid);
    attributes.SetAttribute(CKA_ID, uuid);
    return attributes;
}

// Stands in for what the object lacks: reference 0 where ReferenceByte gives no value, and the
// usual size where the modulus length isn't exactly two bytes.
PKCS15KeyInfo KeyInfoOf(const PKCS15PrivateKeyObject& object) {
    const int32_t usage = TokenKeyUsage(object);
    return {.usage = usage != 0 ? usage : key_usage::Sign | key_usage::Decrypt,
            .reference = ReferenceByte(object.keyReference).value_or(0),
            .path = object.valuePath(),
            .iD = object.iD,
            .bits = object.modulusLength.size() == 2 ? blob2short(object.modulusLength) : kUsualKeyBits};
}

// Starts from the struct's defaults, DES with 8 bytes, and replaces them by type; whatever is
// neither generic nor DES is taken as TripleDES.
PKCS15SecretKeyInfo KeyInfoOf(const PKCS15SecretKeyObject& object) {
    PKCS15SecretKeyInfo info{
        .reference = ReferenceByte(object.keyReference).value_or(0), .iD = object.iD, .path = object.valuePath()};
    if (object.keyType == SecretType::Generic) {
        info.cipherName = "AES";
        info.keyLength = 16;
    } else if (object.keyType != SecretType::DES) {
        info.cipherName = "TripleDES";
        info.keyLength = 24;
    }
    // A stored length overrides the type's default, so a generic key with 256 bits gets 32 bytes
    // instead of 16. Bits are rounded up to whole bytes: 57 give 8.
    if (object.keyLen.size() == 2) info.keyLength = (blob2short(object.keyLen) + 7u) / 8;
    return info;
}

}  // namespace tul
