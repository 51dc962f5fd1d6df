/*
 * Reads a card object's value through the family's readValue when it is first asked for, and keeps
 * it for later calls.
 */
#include "pkcs11/families/card/card_objects.h"

#include "lib/cards/token/token_key.h"

namespace PKCS11 {

Blob CardCertificate::getValue() {
    if (value_.empty()) keepValue(LibraryErrorsAs(CKR_DEVICE_ERROR, nullptr, [&] { return readValue(); }));
    return value_;
}

Blob CardData::getValue() {
    // Empty data is kept too and not read again, unlike an empty certificate value.
    if (!value_) value_ = AllErrorsAs(CKR_DEVICE_ERROR, [&] { return readValue(); });
    return *value_;
}

Blob CertificateSubjectOf(const tul::IKey* key) {
    return dynamic_cast<const tul::TokenKey*>(key) ? key->GetBlobParam(tul::KeyParam::CertificateSubject) : Blob();
}

}  // namespace PKCS11
