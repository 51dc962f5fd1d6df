#pragma once

#include "lib/tokens/activ_identity/ai_token.h"
#include "manager/families/applets/applet.h"

// ActivIdentity cards: a PKI applet for each container, whose key does only the bare card operations, certificates
// and data objects in object applets, and data that only a user who is logged in may read.

namespace manager {

class ActivIdentityToken : public FamilyAppletToken<tul::AIToken, tul::AITokenKey> {
public:
    static constexpr char kProfileName[] = "ActivIdentityToken";

    explicit ActivIdentityToken(std::unique_ptr<tul::IToken> cardToken);

    Blob ContainerNameOf(const tul::TokenKey& key) override;
    std::optional<AppletCertificateFacts> CertificateOf(const tul::TokenKey& key) override;
    Blob PrivateKeyLabelOf(const tul::TokenKey& key) override;
    AppletPublicKeyFacts PublicKeyOf(const tul::TokenKey& key) override;

protected:
    /// Those that belong to no container.
    std::vector<AppletCertificateFacts> ReadFolderCertificates() override;
    void AddDataObjects() override;
};

/// Before login a private object shows only that it is one.
class ActivIdentityData : public AppletData {
public:
    ActivIdentityData(tzToken& token, tul::AIData& data);

    std::string GetLabel() override;
    std::vector<Param> GetParams() override;

private:
    bool IsPrivate() override { return data_.IsPrivate(); }
    bool IsHidden() const { return data_.IsPrivate() && !IsLoggedIn(); }
    Blob ReadValue() override { return data_.GetValue(); }

    tul::AIData& data_;
};

}  // namespace manager
