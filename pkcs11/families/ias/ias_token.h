#pragma once

#include "pkcs11/families/installers.h"
#include "pkcs11/families/jcop/jcop_token.h"

namespace PKCS11 {

/// An IAS-ECC card: it has fewer mechanisms than other Java cards, and a serial number of its own.
class IASTokenP11 : public JCOPPKCS15Token {
public:
    using JCOPPKCS15Token::JCOPPKCS15Token;

    bool generatesECKeys() const override { return false; }

protected:
    Blob getSerialNumber() override;
    void initMechanisms() override;

private:
    Blob shownSerialNumber_;
};

/// Keeps the applet: the card gets the default IAS user PIN and the label, and loses its objects.
void ResetIASToken(Token& token, tul::SCardToken& card, const ProfileRequest& request);

}  // namespace PKCS11
