#pragma once

#include "manager/families/pkcs15/certificate.h"
#include "manager/families/pkcs15/keys.h"

namespace manager {

/// A private key with its public key and the first certificate that has its iD.
///
/// Its name is the key's iD, if there is a public key and the iD is printable; else the SHA-1 hash of the certificate's
/// file; else the key's label or, without one, its iD. A new label is the name only until the token is opened again.
class PKCS15Container : public ContainerNode {
public:
    PKCS15Container(PKCS15GenToken& token, KeyObject key);

    const tul::PKCS15PrivateKeyObject& GetKeyObject() const { return *key_; }
    Blob GetName() override { return name_; }

    /// Makes the nodes of the public key and the certificate, as far as they can be read, and names the container.
    /// `written` is the certificate that the manager has just stored for the key, if it has.
    virtual void ReadKeyObjects(const Blob& written);
    void CreatePrivateKeyNodes() override;

    bool ChangeLabel(const Blob& label) override;
    bool DeleteCertificate(KeyPair& pair) override;
    /// After a failure it puts back the certificate that has just been deleted.
    bool WriteCertificate(KeyPair& pair, const Blob& certificate, CertificateOrigin origin) override;
    void DeleteObject() override { DeleteChildObjects(); }

protected:
    KeyPair& GetPair() { return GetPairs().front(); }
    /// Without the "Container: " in front.
    const std::string& GetLabelText() const { return labelText_; }
    /// Makes the certificate's node, and lets the library's key know where that lies.
    void LinkCertificate(const Blob& written);

    PKCS15GenToken& token_;
    const KeyObject key_;

private:
    struct DeletedCertificate {
        Blob value;
        Blob label;
    };

    void SetName(const Blob& name, std::string text);
    void SetName(const Blob& name);
    /// Names the container by its key's iD or its certificate, as a reading of the card does.
    void NameByPartners(bool hasPublicHalf);
    void Store(KeyPair& pair, const Blob& certificate, const Blob& label);

    Blob name_;
    std::string labelText_;
    DeletedCertificate deleted_;
};

}  // namespace manager
