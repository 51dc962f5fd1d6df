#pragma once

#include "lib/tokens/gdo/m4_siemens_profile.h"
#include "manager/families/gdo/nodes.h"
#include "manager/families/generic/token.h"

namespace manager {

/// A CardOS M4 card with the Siemens GDO layout: its keys in containers with their certificates. It generates 1024-bit
/// RSA keys, imports key pairs and certificates, and replaces the card's profile by a command-sequence script.
class M4SiemensToken : public GenericToken {
public:
    static constexpr char kProfileName[] = "M4SiemensProfile";

    /// It throws unless the library token is a tul::M4SiemensProfile.
    explicit M4SiemensToken(std::unique_ptr<tul::IToken> cardToken);

    std::string GetProfileName() const override { return kProfileName; }
    tul::M4SiemensProfile* GetProfile() const override { return &profile_; }

    /// RSA of 1024 bits, whatever is asked.
    ContainerNode* GenerateKeyPair(const std::string& algorithm, const std::string& parameter) override;
    ContainerNode* ImportKeyAndCertificate(const KeyAndCertificate& pair) override;
    CertificateNode* AddCertificate(const Blob& certificate) override;
    bool DeleteAllObjects() override;

protected:
    ContainerNode* AddContainer(size_t keyIndex, std::optional<size_t> certificateIndex) override;
    void AddFolderCertificate(size_t certificateIndex) override;

private:
    /// The container of the token's last key, with its nodes.
    ContainerNode* AddNewestContainer();

    tul::M4SiemensProfile& profile_;
};

}  // namespace manager
