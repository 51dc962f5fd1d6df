/*
 * Connects a key object to the library's key, which is bound on first need and then kept.
 * Operations work on clones, while the attribute helpers read and write the kept key, converting
 * numbers between the two notations on the way.
 */
#include "pkcs11/objects/library/library_key.h"

#include "lib/crypto/component.h"

namespace PKCS11 {

tul::IKey* TullibraryKey::getKey() {
    if (!key_) key_ = bindKey();
    return key_.get();
}

tul::IKey& TullibraryKey::requireKey() {
    if (tul::IKey* key = getKey()) return *key;
    throw PKCS11Exception(CKR_KEY_NEEDED);
}

std::unique_ptr<tul::IKey> TullibraryKey::getKeyForUse() {
    // Authorization comes first, so a refused use never reaches the key lookup or the clone.
    const std::optional<Blob> pin = authorizeUse();
    return LibraryErrorsAs(CKR_FUNCTION_FAILED, nullptr, [&] {
        auto key = requireKey().Clone();
        if (pin) key->SetParam(tul::KeyParam::Pin, *pin);
        return key;
    });
}

CK_KEY_TYPE TullibraryKey::getLibraryKeyType() {
    const tul::IKey* key = getKey();
    const std::string_view name = key ? tul::RegistryName(key->GetCreatePointer()) : "";
    if (name == "RSA") return CKK_RSA;
    if (name == "DSA") return CKK_DSA;
    if (name == "DH") return CKK_X9_42_DH;
    if (name == "ECDSA" || name == "ECDH") return CKK_EC;
    // No caller may take the key for one of a type that it knows.
    return CKK_VENDOR_DEFINED;
}

Blob TullibraryKey::getParameter(tul::KeyParam id) {
    const tul::IKey* key = getKey();
    return key ? key->GetBlobParam(id) : Blob();
}

Blob TullibraryKey::getNumber(tul::KeyParam id) {
    return stripLeadingZero(getParameter(id));
}

void TullibraryKey::setNumber(tul::KeyParam id, const Blob& number) {
    requireKey().SetParam(id, withLeadingZero(number));
}

Blob stripLeadingZero(Blob number) {
    // Drops one sign byte at most: 00 80 01 becomes 80 01.
    if (!number.empty() && number.front() == 0x00) number.erase(number.begin());
    return number;
}

Blob withLeadingZero(Blob number) {
    // A top bit that is set would make the number negative in two's complement: 80 01 becomes 00
    // 80 01, while 7F stays as it is.
    if (!number.empty() && number.front() >= 0x80) number.insert(number.begin(), 0x00);
    return number;
}

}  // namespace PKCS11
