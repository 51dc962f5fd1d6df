#pragma once

#include "lib/tokens/gdo/m4_siemens_profile.h"
#include "manager/families/generic/nodes.h"

// The nodes of a GDO card, which show the label and ID attributes of the directory's objects. A deletion and a change
// of label go to the card's directory at once.

namespace manager {

/// A certificate, in a container or in the folder: only the latter may be deleted by itself.
class M4SiemensCertificate : public CertificateNode {
public:
    M4SiemensCertificate(tzToken& token, size_t index, bool inContainer);

    /// Deletes the certificate's file and frees its object.
    void DeleteObject() override;
};

/// The private key of a container's object, which makes certificate requests and self-signed certificates.
class M4SiemensPrivateKey : public KeyNode {
public:
    M4SiemensPrivateKey(tzToken& token, size_t keyIndex);

    /// "private " and the key's label
    std::string GetLabel() override { return "private " + GetParamValue("Label"); }
    tul::IKey* GetTokenKey() override { return &key_; }
    /// Empties its public-key file and frees its object; the private key stays until the object is reused.
    void DeleteObject() override;

private:
    tul::M4SiemensKey& key_;
};

class M4SiemensPublicKey : public KeyNode {
public:
    /// Throws if the card has no public key for it.
    M4SiemensPublicKey(tzToken& token, size_t keyIndex);

    /// "public " and the key's label
    std::string GetLabel() override { return "public " + GetParamValue("Label"); }
};

/// One key object with its certificate, named after the object's ID: that is also the key container's name in the
/// certificate store.
class M4SiemensContainer : public GenericContainer {
public:
    M4SiemensContainer(tzToken& token, size_t keyIndex);

    void CreatePublicNodes(std::optional<size_t> certificateIndex) override;
    void CreatePrivateKeyNodes() override;
    Blob GetName() override { return identifier_; }
    /// Its certificate, and then its key.
    void DeleteObject() override { DeleteChildObjects(); }
    /// Of the key object; its ID stays.
    bool ChangeLabel(const Blob& label) override;
    /// Only a certificate of the container's key, which takes the key's ID.
    bool WriteCertificate(KeyPair& pair, const Blob& certificate, CertificateOrigin origin) override;

private:
    tul::M4SiemensProfile& Profile() const;
    tul::M4SiemensKey& Key() const;

    const Blob identifier_;
};

}  // namespace manager
