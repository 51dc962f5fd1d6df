#pragma once

#include "lib/tokens/gemsafe/gemsafe_token.h"
#include "manager/families/applets/applet.h"

// GemSAFE cards: keys that sign and decipher on the card after the user PIN, each named by its certificate's
// container, and certificates in one object file.

namespace manager {

class GemSafeTzToken : public FamilyAppletToken<tul::GemSafeToken, tul::GemSafeTokenKey> {
public:
    static constexpr char kProfileName[] = "GemSafeTzToken";

    explicit GemSafeTzToken(std::unique_ptr<tul::IToken> cardToken);

    Blob ContainerNameOf(const tul::TokenKey& key) override;
    std::optional<AppletCertificateFacts> CertificateOf(const tul::TokenKey& key) override;
    Blob PrivateKeyLabelOf(const tul::TokenKey& key) override;
    /// Only from the key's public key.
    AppletPublicKeyFacts PublicKeyOf(const tul::TokenKey& key) override;

protected:
    /// Those whose identifier is that of no key.
    std::vector<AppletCertificateFacts> ReadFolderCertificates() override;
    /// The container records.
    void AddDataObjects() override;
};

/// A container record: its name, the application "CSP", and the reference of its key as the value.
class GemSafeTzData : public AppletData {
public:
    GemSafeTzData(tzToken& token, const tul::GemSafeContainer& record);

private:
    bool IsPrivate() override { return false; }
    Blob ReadValue() override { return value_; }

    const Blob value_;
};

}  // namespace manager
