#pragma once

#include "lib/core/certificate.h"
#include "pkcs11/objects/model/certificate.h"

namespace PKCS11 {

/// A certificate whose serial number, issuer and subject are those of its value, whatever a template says.
class TulCertificate : public X509PublicKeyCertificate {
public:
    TulCertificate() { setTrusted(true); }

    /// The contents of the INTEGER, without tag and length.
    Blob getSerialNumber() override { return getField(tul::CertParam::SerialNumber); }
    Blob getIssuer() override { return getField(tul::CertParam::IssuerDER); }
    Blob getSubject() override { return getField(tul::CertParam::SubjectDER); }

    /// CKR_ATTRIBUTE_VALUE_INVALID while there is none.
    Blob getValue() override;
    /// Keeps the library's encoding of it. What is no certificate is the library's exception, and changes nothing.
    void setValue(const Blob& der) override;

protected:
    /// Keeps bytes from a card as they are. If they are no certificate, the three fields are empty.
    void keepValue(const Blob& bytes);

private:
    Blob getField(tul::CertParam id);

    std::optional<tul::Certificate> certificate_;
};

}  // namespace PKCS11
