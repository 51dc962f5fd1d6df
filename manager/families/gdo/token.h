#pragma once

#include "lib/tokens/gdo/m4_siemens_profile.h"
#include "manager/families/gdo/nodes.h"

namespace manager {

/// A CardOS M4 card with the Siemens GDO layout. Each labelled key object of its directory is a container with the
/// certificate of the same ID; the folder has the certificates of no container's ID. It generates 1024-bit RSA keys,
/// imports key pairs and certificates, and replaces the card's profile by a command-sequence script.
class M4SiemensToken : public tzToken {
public:
    static constexpr char kProfileName[] = "M4SiemensProfile";

    /// It throws unless the library token is a tul::M4SiemensProfile.
    explicit M4SiemensToken(std::unique_ptr<tul::IToken> cardToken);

    std::string GetProfileName() const override { return kProfileName; }
    tul::M4SiemensProfile* GetProfile() const override { return &profile_; }

    bool ReadContainers() override;
    /// Those whose ID is no container's. It needs the containers read first.
    bool ReadCertificates() override;

    /// "RSA" alone, and always of 1024 bits, whatever is asked.
    ContainerNode* GenerateKeyPair(const std::string& algorithm, const std::string& parameter) override;
    /// An RSA key of up to 1024 bits, refused before anything is written. Key and certificate take the certificate's
    /// serial number as their ID, and the certificate the label "user certificate".
    ContainerNode* ImportKeyAndCertificate(const KeyAndCertificate& pair) override;
    /// An RSA certificate, labelled with its subject and with its serial number as its ID.
    CertificateNode* AddCertificate(const Blob& certificate) override;
    /// The card's deletion stops at an object that it refuses, and what stays is read anew.
    bool DeleteAllObjects() override;
    bool ListsAnewAfterFailedWrite() const override { return true; }

private:
    /// The container of a key object that has been filled just now, with its private key.
    ContainerNode* AddFilledContainer(tul::RSAObject& object);
    /// The containers shown with that ID, in the tree's order.
    std::vector<M4SiemensContainer*> ContainersOf(const Blob& id);

    tul::M4SiemensProfile& profile_;
    /// Of the key objects that have containers, from reading the card.
    std::vector<Blob> containerIds_;
};

}  // namespace manager
