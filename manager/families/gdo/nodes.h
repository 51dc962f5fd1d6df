#pragma once

#include "lib/tokens/gdo/m4_siemens_profile.h"
#include "manager/families/generic/nodes.h"

// The nodes of a GDO card. A deletion and a change of label go to the card's directory at once.

namespace manager {

class M4SiemensCertificate : public GenericCertificate {
public:
    using GenericCertificate::GenericCertificate;

    /// Deletes the certificate's file and frees its object.
    void DeleteObject() override;
};

class M4SiemensPrivateKey : public GenericPrivateKey {
public:
    using GenericPrivateKey::GenericPrivateKey;

    /// Empties its public-key file and frees its object; the private key stays until the object is reused.
    void DeleteObject() override;
};

class M4SiemensContainer : public GenericContainer {
public:
    M4SiemensContainer(tzToken& token, size_t keyIndex);

    void CreatePublicNodes(std::optional<size_t> certificateIndex) override;
    void CreatePrivateKeyNodes() override;
    /// Its certificate, and then its key.
    void DeleteObject() override { DeleteChildObjects(); }
    /// Of the key object; its CKA_ID stays.
    bool ChangeLabel(const Blob& label) override;
    /// Only a certificate of the container's key, which takes the key's CKA_ID.
    bool WriteCertificate(KeyPair& pair, const Blob& certificate, CertificateOrigin origin) override;

private:
    void ShowLabel(const Blob& label);
    tul::M4SiemensProfile& Profile() const;
    tul::M4SiemensKey& Key() const;
};

}  // namespace manager
