#include "pkcs11/objects/library/tul_certificate.h"

namespace PKCS11 {
namespace {

constexpr auto kType = "X509";

}  // namespace

Blob TulCertificate::getValue() {
    if (value_.empty()) throw PKCS11Exception(CKR_ATTRIBUTE_VALUE_INVALID);
    return value_;
}

void TulCertificate::setValue(const Blob& der) {
    tul::Certificate certificate(kType, der);
    value_ = certificate.Export();
    certificate_ = std::move(certificate);
}

void TulCertificate::keepValue(const Blob& bytes) {
    value_ = bytes;
    try {
        certificate_.emplace(kType, bytes);
    } catch (const tul::Exception&) {
        // One damaged file must not fail the searches for all other certificates.
    }
}

Blob TulCertificate::getField(tul::CertParam id) {
    getValue();  // A family reads the card in it.
    return certificate_ ? certificate_->GetBlobParam(id) : Blob();
}

}  // namespace PKCS11
