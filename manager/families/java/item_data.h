#pragma once

#include "manager/families/zr/item_data.h"

namespace tul {
class JavaCardOS;
}

namespace manager {

/// The commands for Java cards, blank or with any profile: it personalises them, and knows the key sizes that each type
/// of card has. It needs nothing of its token but GetProfile.
class JCOPItemData : public qvItemData {
public:
    JCOPItemData(tzObject& node, ObjectTree& tree);

protected:
    /// Replaces whatever is on the card with an empty PKCS#15 profile.
    bool CreateTokenProfile() override;

    /// What the key-pair dialog offers for RSA; here by the type of card.
    virtual std::vector<std::string> GetRsaKeySizes(int32_t cardType);
    /// The test for an RSA or an EC key, and null for any other.
    virtual std::unique_ptr<PrivateKeyTest> MakePrivateKeyTest(tul::IKey& key);

    KeyAlgorithmTable GetSecretKeyAlgorithms() override;
    bool AcceptSecretKey(const SecretKeyEntry& entry) override;

    bool ShowPkcs11Info() override;
    /// Whether the token's applet has to be selected again after the module has looked at the card. Here that is so for
    /// a qvToken.
    virtual bool NeedsAppletSelected() const;

    /// That of the open token; null without one, and for another kind of card.
    tul::JavaCardOS* GetJavaCardOS() const;

private:
    KeyAlgorithmTable GetKeyPairAlgorithms();
};

}  // namespace manager
