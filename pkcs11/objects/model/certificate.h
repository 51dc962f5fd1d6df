/*
 * Models certificate objects, with the trust flag and ID in the attribute list that Storage
 * carries and the X.509 fields in members of their own.
 */
#pragma once

#include "pkcs11/objects/model/object.h"

namespace PKCS11 {

class Certificate : public Storage {
public:
    // Gives the flag a definite false before a template is applied.
    Certificate() { setTrusted(false); }

    CK_OBJECT_CLASS getClass() override { return CKO_CERTIFICATE; }

    virtual CK_CERTIFICATE_TYPE getCertificateType() = 0;
    bool getTrusted() { return getBool(CKA_TRUSTED); }
    void setTrusted(bool on) { setBool(CKA_TRUSTED, on); }

protected:
    void listAttributes(Rows& rows) const override;
};

/// Keeps its fields as they are given, without looking into the certificate.
class X509PublicKeyCertificate : public Certificate {
public:
    CK_CERTIFICATE_TYPE getCertificateType() override { return CKC_X_509; }
    // Goes through the virtual getValue, so the size follows whatever value a derived class
    // reports.
    CK_ULONG getSize() override { return getValue().size(); }

    virtual Blob getSerialNumber() { return serialNumber_; }
    void setSerialNumber(const Blob& serialNumber) { serialNumber_ = serialNumber; }
    virtual Blob getIssuer() { return issuer_; }
    void setIssuer(const Blob& issuer) { issuer_ = issuer; }
    virtual Blob getSubject() { return subject_; }
    void setSubject(const Blob& subject) { subject_ = subject; }
    virtual Blob getValue() { return value_; }
    virtual void setValue(const Blob& der) { value_ = der; }
    // Unlike the issuer, subject and serial number, the ID is kept in the attribute list.
    Blob getId() { return getBytes(CKA_ID); }
    void setId(const Blob& id) { setBytes(CKA_ID, id); }

protected:
    void listAttributes(Rows& rows) const override;

    // Protected, so that a derived class overriding getValue or setValue can reach it.
    Blob value_;

private:
    Blob serialNumber_;
    Blob issuer_;
    Blob subject_;
};

}  // namespace PKCS11
