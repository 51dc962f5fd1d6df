/*
 * Tells which attributes certificates have: each class adds its own rows and then calls its base,
 * ending with Storage.
 */
#include "pkcs11/objects/model/certificate.h"

namespace PKCS11 {

void Certificate::listAttributes(Rows& rows) const {
    // The certificate type has no setter, so its row cannot be written and a template's value is
    // ignored.
    static constexpr AttributeRow kRows[] = {
        Attribute<&Certificate::getCertificateType>(CKA_CERTIFICATE_TYPE),
        Attribute<&Certificate::getTrusted, &Certificate::setTrusted>(CKA_TRUSTED),
    };
    rows.push_back(kRows);
    Storage::listAttributes(rows);
}

void X509PublicKeyCertificate::listAttributes(Rows& rows) const {
    // Calls through member pointers still dispatch virtually, so a derived class that overrides
    // getSubject is read through the same row.
    static constexpr AttributeRow kRows[] = {
        Attribute<&X509PublicKeyCertificate::getValue, &X509PublicKeyCertificate::setValue>(CKA_VALUE),
        Attribute<&X509PublicKeyCertificate::getIssuer, &X509PublicKeyCertificate::setIssuer>(CKA_ISSUER),
        Attribute<&X509PublicKeyCertificate::getSerialNumber, &X509PublicKeyCertificate::setSerialNumber>(
            CKA_SERIAL_NUMBER),
        Attribute<&X509PublicKeyCertificate::getSubject, &X509PublicKeyCertificate::setSubject>(CKA_SUBJECT),
        Attribute<&X509PublicKeyCertificate::getId, &X509PublicKeyCertificate::setId>(CKA_ID),
    };
    rows.push_back(kRows);
    Certificate::listAttributes(rows);
}

}  // namespace PKCS11
