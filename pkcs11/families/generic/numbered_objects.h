#pragma once

#include "lib/cards/token/token.h"
#include "pkcs11/objects/library/tul_certificate.h"
#include "pkcs11/objects/token.h"

// For cards that keep no names for their objects: these are named after their key's place in the library's list.

namespace PKCS11 {

/// Names the object "<kind> N", with the CKA_ID "<idKind> N".
template <class Class>
std::unique_ptr<Class> Numbered(std::unique_ptr<Class> object, std::string_view kind, size_t index,
                                std::string_view idKind = "key id") {
    const Blob number(" " + std::to_string(index));
    object->setLabel(Blob(kind) + number);
    object->setId(Blob(idKind) + number);
    return object;
}

/// Lists the object as Numbered names it.
template <class Class>
void ListNumbered(Token& token, std::unique_ptr<Class> object, std::string_view kind, size_t index,
                  std::string_view idKind = "key id") {
    token.getObjectList().add(Numbered(std::move(object), kind, index, idKind));
}

/// What a card calls a key's objects, for cards that name their keys.
struct KeyNames {
    Blob keyLabel;  ///< Of both halves.
    Blob certificateLabel;
    Blob id;  ///< Of all three.
};

/// Gives the object the names of its key.
template <class Class>
std::unique_ptr<Class> Named(std::unique_ptr<Class> object, const Blob& label, const Blob& id) {
    object->setLabel(label);
    object->setId(id);
    return object;
}

/// Lists the certificate of a key on a card, if it has one, as "certificate N" or by the key's names: in that object,
/// or else in one that lives in memory.
void ListCertificateOfKey(Token& token, const tul::IKey& key, size_t index,
                          std::unique_ptr<TulCertificate> object = nullptr, const KeyNames* names = nullptr);
/// Lists the certificates that belong to no key, without label and CKA_ID.
void ListAuthorityCertificates(Token& token, tul::IToken& card);

}  // namespace PKCS11
