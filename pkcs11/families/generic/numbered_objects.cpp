/*
 * Finds the certificates on a card, those of its keys and those of authorities, and adds them to
 * the token's object list. A key's certificate gets its CKA_ID from the key's names or its place
 * in the list, which is what links the two for an application.
 */
#include "pkcs11/families/generic/numbered_objects.h"

#include "lib/cards/token/token_key.h"
#include "pkcs11/objects/library/tul_certificate.h"

namespace PKCS11 {
namespace {

// The kinds of CertificateEntry that stand for an authority.
constexpr int32_t kAuthority = 4;
constexpr int32_t kOtherAuthority = 16;

std::unique_ptr<TulCertificate> TokenCertificate(const Blob& der) {
    auto certificate = std::make_unique<TulCertificate>();
    certificate->setToken(true);
    certificate->setValue(der);
    return certificate;
}

}  // namespace

void ListCertificateOfKey(Token& token, const tul::IKey& key, size_t index, std::unique_ptr<TulCertificate> object,
                          const KeyNames* names) {
    const auto* tokenKey = dynamic_cast<const tul::TokenKey*>(&key);
    const Blob der = tokenKey ? tokenKey->GetCertificate() : Blob();
    // An object passed in by the caller is destroyed on this return, and the token lists no
    // certificate for the key.
    if (der.empty()) return;
    if (object) {
        object->setValue(der);
    } else {
        object = TokenCertificate(der);
    }
    if (!names) return ListNumbered(token, std::move(object), "certificate", index);
    token.getObjectList().add(Named(std::move(object), names->certificateLabel, names->id));
}

void ListAuthorityCertificates(Token& token, tul::IToken& card) {
    for (size_t index = 0; index < card.GetCertificateCount(); ++index) {
        const tul::CertificateEntry entry = card.GetCertificate(index);
        // The kind is compared as a whole, not bit by bit: 4 and 16 pass, but 20 doesn't.
        if (entry.kind == kAuthority || entry.kind == kOtherAuthority)
            token.getObjectList().add(TokenCertificate(entry.value));
    }
}

}  // namespace PKCS11
