#pragma once

#include "lib/tokens/activ_identity/ai_token.h"
#include "pkcs11/families/card/card_token.h"

namespace PKCS11 {

/// A card with the ActivIdentity applet set, read only but for the user PIN. Its keys apply their bare RSA operation
/// to what the module hands them, so signing pads in the module and deciphering unpads there.
class ActivIdentityToken : public CardToken {
public:
    explicit ActivIdentityToken(std::unique_ptr<tul::AIToken> card);

    tul::AIToken& getAI() const { return static_cast<tul::AIToken&>(getCard()); }
    /// The first key whose reference is this identifier; null if there is none.
    const tul::AITokenKey* findKeyById(const Blob& id) const;

protected:
    /// The card's maker and model, as far as the card OS knows them.
    Blob getManufacturerID() override { return Blob(getAI().GetProfileName()); }
    void initMechanisms() override;
    void loginSOOnCard(const Blob&) override { NotSupported(); }
};

}  // namespace PKCS11
