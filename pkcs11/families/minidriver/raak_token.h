#pragma once

#include "lib/tokens/minidriver/raak_token.h"
#include "pkcs11/families/generic/generic_token.h"

namespace PKCS11 {

/// A Raak minidriver card, read-only: its containers' key pairs under the containers' names, their certificates, and
/// the card's memory figures. Only the user PIN can be changed.
class MiniDriverRaakToken : public GenericToken {
public:
    explicit MiniDriverRaakToken(std::unique_ptr<tul::MiniDriverRaak> card);

    CK_TOKEN_INFO getTokenInfo() override;

protected:
    void loginSOOnCard(const Blob& /*pin*/) override { NotSupported(); }
    CK_FLAGS getTokenFlags() override { return traits_.flags; }
    Blob getLabel() override { return label_; }
    Blob getManufacturerID() override { return Blob(traits_.manufacturer); }
    Blob getModel() override { return Blob(getCard().GetProfileName()); }
    Blob getSerialNumber() override { return serialNumber_; }
    void initMechanisms() override;

private:
    tul::MiniDriverRaak& getRaak() const { return static_cast<tul::MiniDriverRaak&>(getCard()); }
};

}  // namespace PKCS11
