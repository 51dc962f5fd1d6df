/*
 * Turns the caller's templates into the values and attribute lists from which new card objects are
 * made. Key pairs and secret keys take their lists from AttributeListOf; certificates and data
 * need only a few plain values. Names, IDs and labels that a template lacks are filled in on the
 * way, and the origin of a key is recorded after that.
 */
#include "pkcs11/families/card/new_objects.h"

#include "lib/core/conversions.h"

namespace PKCS11 {
namespace {

// An attribute that is present but empty gets the fallback as well.
Blob BlobOr(CK_ATTRIBUTE_TYPE type, Template attributes, std::string_view fallback = {}) {
    const Blob value = TemplateGetBlob(type, attributes).value_or(Blob());
    return value.empty() ? Blob(fallback) : value;
}

std::string_view CipherOf(CK_KEY_TYPE keyType) {
    if (keyType == CKK_DES) return "DES";
    if (keyType == CKK_DES2 || keyType == CKK_DES3) return "TripleDES";
    return keyType == CKK_AES ? "AES" : "";
}

}  // namespace

tul::AttributeList AttributeListOf(Template attributes) {
    tul::AttributeList list;
    LibraryErrorsAs(CKR_ATTRIBUTE_VALUE_INVALID, nullptr, [&] {
        // The results are dropped: this pass only lets an attribute that AttributeBytes rejects
        // throw before the list takes the template.
        std::for_each(attributes.begin(), attributes.end(), AttributeBytes);
        list.SetTemplate(attributes);
    });
    return list;
}

// Returns what the list holds afterwards, so that one list's value can serve as the default of
// another.
Blob SetDefault(tul::AttributeList& list, uint32_t type, const Blob& fallback) {
    if (list.GetAttribute(type).empty()) list.SetAttribute(type, fallback);
    return list.GetAttribute(type);
}

Blob CertificateValueOf(Template attributes) {
    if (Required(TemplateGetUlong(CKA_CERTIFICATE_TYPE, attributes)) != CKC_X_509) {
        throw PKCS11Exception(CKR_ATTRIBUTE_VALUE_INVALID);
    }
    return Required(TemplateGetBlob(CKA_VALUE, attributes));
}

// Without a label and with a count of 2 this gives "certificate 2".
Blob CertificateLabelOf(Template attributes, size_t certificatesOnCard) {
    return BlobOr(CKA_LABEL, attributes, "certificate " + std::to_string(certificatesOnCard));
}

// A missing value is no error here but becomes empty data.
NewData::NewData(Template attributes)
    : label(BlobOr(CKA_LABEL, attributes, "user data")),
      application(BlobOr(CKA_APPLICATION, attributes)),
      value(BlobOr(CKA_VALUE, attributes)),
      isPrivate(TemplateIsTrue(CKA_PRIVATE, attributes)) {}

NewKeyPair::NewKeyPair(Template publicTemplate, Template privateTemplate, Origin origin)
    : name(tul::createUUID()),
      privateAttributes(AttributeListOf(privateTemplate)),
      publicAttributes(AttributeListOf(publicTemplate)) {
    // The private half decides the ID, and the public half's own is overwritten so that both
    // match. A label is only filled in: a public "A" stays even if the private half falls back to
    // the name.
    publicAttributes.SetAttribute(CKA_ID, SetDefault(privateAttributes, CKA_ID, name));
    SetDefault(publicAttributes, CKA_LABEL, SetDefault(privateAttributes, CKA_LABEL, name));
    recordOrigin(origin);
}

void NewKeyPair::recordOrigin(Origin origin) {
    // A private key made on the card is what the card's key objects show by default: sensitive and unextractable.
    if (origin == Origin::Generated) {
        // Only what the template leaves out is set: an explicit CKA_EXTRACTABLE of true stays.
        for (const auto& [type, usual] : {std::pair{CKA_SENSITIVE, true}, std::pair{CKA_EXTRACTABLE, false}}) {
            if (privateAttributes.GetAttribute(type).empty()) privateAttributes.SetBoolAttribute(type, usual);
        }
    }
    RecordOrigin(privateAttributes, origin, true);
    RecordOrigin(publicAttributes, origin, false);
}

void NewKeyPair::addCurve(Template publicTemplate, Template privateTemplate) {
    // Each half takes these from its own template only; nothing is copied across.
    for (const uint32_t type : {CKA_EC_PARAMS, CKA_EC_POINT}) {
        if (const Blob value = BlobOr(type, privateTemplate); !value.empty())
            privateAttributes.SetAttribute(type, value);
        if (const Blob value = BlobOr(type, publicTemplate); !value.empty()) publicAttributes.SetAttribute(type, value);
    }
}

ImportedRSAKey::ImportedRSAKey(Template attributes)
    : NewKeyPair({}, attributes, Origin::Imported),
      p(Required(TemplateGetBlob(CKA_PRIME_1, attributes))),
      q(Required(TemplateGetBlob(CKA_PRIME_2, attributes))),
      d(Required(TemplateGetBlob(CKA_PRIVATE_EXPONENT, attributes))),
      e(BlobOr(CKA_PUBLIC_EXPONENT, attributes)) {
    // The public half started from an empty template, so its uses have to be set here.
    publicAttributes.SetBoolAttribute(CKA_ENCRYPT, true);
    publicAttributes.SetBoolAttribute(CKA_VERIFY, true);
}

// The default label goes into the record only, not into its attributes. The key length is left to
// the caller.
tul::BlockCipherKeyInfoRecord SecretKeyRecordOf(Template attributes, std::string_view cipherName) {
    tul::BlockCipherKeyInfoRecord record;
    record.attributes = AttributeListOf(attributes);
    record.cipherName = cipherName;
    record.label = tul::blob2string(BlobOr(CKA_LABEL, attributes, cipherName));
    return record;
}

ImportedSecretKey::ImportedSecretKey(Template attributes)
    : record(SecretKeyRecordOf(attributes, CipherOf(Required(TemplateGetUlong(CKA_KEY_TYPE, attributes))))),
      value(Required(TemplateGetBlob(CKA_VALUE, attributes))) {
    // Has to precede the size check: with a CKA_VALUE_LEN of 16, a 24-byte value keeps its first
    // 16 bytes and is checked as 16.
    if (const auto length = TemplateGetSize(CKA_VALUE_LEN, attributes)) value.resize(*length);
    record.keyLength = CheckedKeySize(value.size());
    RecordOrigin(record.attributes, Origin::Imported, true);
}

}  // namespace PKCS11
