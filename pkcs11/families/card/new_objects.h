#pragma once

#include "lib/cards/encoding/info_records.h"
#include "pkcs11/objects/model/keys.h"
#include "pkcs11/objects/template.h"

// What the library's tokens have to be told about a new object, from the caller's template. A value that has to be
// there and is not is CKR_TEMPLATE_INCOMPLETE.

namespace PKCS11 {

/// The attributes that a card may keep in the clear.
tul::AttributeList AttributeListOf(Template attributes);

/// CKR_ATTRIBUTE_VALUE_INVALID unless the type is X.509.
Blob CertificateValueOf(Template attributes);
/// "certificate N" where the template has none.
Blob CertificateLabelOf(Template attributes, size_t certificatesOnCard);

struct NewData {
    explicit NewData(Template attributes);

    Blob label;  ///< "user data" where the template has none.
    Blob application;
    Blob value;
    bool isPrivate;
};

/// One new UUID stands in for a missing CKA_ID and a missing CKA_LABEL of the private key. The public key has the same
/// CKA_ID, and the same label unless it has its own.
struct NewKeyPair {
    NewKeyPair(Template publicTemplate, Template privateTemplate, Origin origin = Origin::Generated);

    /// Gives each list the CKA_EC_PARAMS and CKA_EC_POINT of its template, which it otherwise lacks.
    void addCurve(Template publicTemplate, Template privateTemplate);

    Blob name;  ///< The UUID.
    tul::AttributeList privateAttributes;
    tul::AttributeList publicAttributes;

private:
    void recordOrigin(Origin origin);
};

/// A private key from outside, with a public half that encrypts and verifies.
struct ImportedRSAKey : NewKeyPair {
    explicit ImportedRSAKey(Template attributes);

    Blob p;
    Blob q;
    Blob d;
    Blob e;  ///< May be empty.
};

/// Without a label it is named after its cipher. It has no length yet.
tul::BlockCipherKeyInfoRecord SecretKeyRecordOf(Template attributes, std::string_view cipherName);

struct ImportedSecretKey {
    explicit ImportedSecretKey(Template attributes);

    tul::BlockCipherKeyInfoRecord record;  ///< Without a cipher's name for a key type that no card has.
    Blob value;                            ///< Cut or filled up with zeros to CKA_VALUE_LEN.
};

/// Returns the attribute's value, after it has given that to a list in which it was missing or empty.
Blob SetDefault(tul::AttributeList& list, uint32_t type, const Blob& fallback);

}  // namespace PKCS11
