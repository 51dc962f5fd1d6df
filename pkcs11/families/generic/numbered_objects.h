#pragma once

#include "lib/cards/token/token.h"
#include "pkcs11/objects/token.h"

// For cards that keep no names for their objects: these are named after their key's place in the library's list.

namespace PKCS11 {

/// Lists the object as "<kind> N", with the CKA_ID "<idKind> N".
template <class Class>
void ListNumbered(Token& token, std::unique_ptr<Class> object, std::string_view kind, size_t index,
                  std::string_view idKind = "key id") {
    const Blob number(" " + std::to_string(index));
    object->setLabel(Blob(kind) + number);
    object->setId(Blob(idKind) + number);
    token.getObjectList().add(std::move(object));
}

/// Lists the certificate of a key on a card, if it has one, as "certificate N".
void ListCertificateOfKey(Token& token, const tul::IKey& key, size_t index);
/// Lists the certificates that belong to no key, without label and CKA_ID.
void ListAuthorityCertificates(Token& token, tul::IToken& card);

}  // namespace PKCS11
