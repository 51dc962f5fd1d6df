#pragma once

#include "manager/families/pkcs15/objects.h"

namespace manager {

class PKCS15CertFolder : public FolderNode {
public:
    explicit PKCS15CertFolder(tzToken& token)
        : FolderNode(token, TypeName::CertificateFolder, "Certificates",
                     {{Command::ImportCertificate, "Import Certificate"}}) {}
};

/// Its value is the whole file, so bytes may follow the certificate. One that can't be read shows only its iD, unless
/// the manager has just written it and the card failed to give it back: then it shows what was written. A card that
/// answers that it holds no value is believed.
class PKCS15Certificate : public CertificateNode {
public:
    /// A container's certificate can be registered, any other deleted. `written` is the certificate that the manager
    /// has just stored under the object, if it has.
    PKCS15Certificate(PKCS15GenToken& token, CertificateObject object, bool inContainer, const Blob& written = {});

    const tul::PKCS15CertificateObject& GetCertificateObject() const { return *object_; }

    /// Reads the certificate from the card, as after its replacement in place by `written`.
    void Read(const Blob& written = {});
    void DeleteObject() override;

private:
    Blob ReadValue() const;

    PKCS15GenToken& token_;
    const CertificateObject object_;
};

/// Stores a certificate and gives its object, or throws. An empty iD becomes a UUID, an empty label the iD.
CertificateObject StoreCertificate(PKCS15GenToken& token, const Blob& certificate, const Blob& iD = {},
                                   const Blob& label = {});

}  // namespace manager
