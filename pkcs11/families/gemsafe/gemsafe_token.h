#pragma once

#include "lib/tokens/gemsafe/gemsafe_token.h"
#include "pkcs11/families/card/card_token.h"

namespace PKCS11 {

/// A GemSAFE card, read only: its certificates, containers and key pairs. The security officer has no login.
class GemSafeP11Token : public CardToken {
public:
    explicit GemSafeP11Token(std::unique_ptr<tul::GemSafeToken> card);

    tul::GemSafeToken& getGemSafe() const { return static_cast<tul::GemSafeToken&>(getCard()); }

    CK_TOKEN_INFO getTokenInfo() override;
    /// A PIN-pad reader changes nothing: the PIN is always typed on the computer.
    void setProtectedAuthenticationPath() override {}

protected:
    /// The applet's name, as the label.
    Blob getModel() override { return label_; }
    void initMechanisms() override;
    void loginSOOnCard(const Blob&) override { NotSupported(); }
};

}  // namespace PKCS11
