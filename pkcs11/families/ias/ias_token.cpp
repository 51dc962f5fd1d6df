/*
 * Adapts the Java card token to IAS cards with its own serial number and mechanisms, and resets
 * such a card by deleting its objects.
 */
#include "pkcs11/families/ias/ias_token.h"

#include "lib/cards/pin/default_pins.h"
#include "lib/core/conversions.h"
#include "lib/tokens/ias/ias_token.h"

namespace PKCS11 {

// Worked out once and then kept. Of the 20 digits 01234567890123456789, for example, 6789012345678
// is shown; a number of another length is shown whole, and an empty one gives way to
// serialNumber_.
Blob IASTokenP11::getSerialNumber() {
    if (shownSerialNumber_.empty()) {
        std::string digits = tul::blob2hex(getCard().GetSerialNumber());
        // Of a whole card number, neither the issuer's six digits nor the last one.
        if (digits.size() == 20) digits = digits.substr(6, 13);
        shownSerialNumber_ = digits.empty() ? serialNumber_ : Blob(digits);
    }
    return shownSerialNumber_;
}

void IASTokenP11::initMechanisms() {
    addMechanisms({CKM_RSA_PKCS, CKM_SHA1_RSA_PKCS, CKM_SHA256_RSA_PKCS, CKM_RSA_PKCS_KEY_PAIR_GEN}, getRSAKeySizes());
    addMechanisms(mechanisms::DES3(), {16, 16});
    addMechanisms(mechanisms::DES(), {8, 8});
}

void ResetIASToken(Token& token, tul::SCardToken& card, const ProfileRequest& request) {
    // Goes first: it leaves the user logged in for the steps below, and if it throws, nothing has
    // been deleted.
    ResetUserPin(token, request.soPin, tul::DefaultIASUserPin());
    dynamic_cast<tul::IASToken&>(card).SetTokenLabel(request.label);
    card.DeleteAll();
}

}  // namespace PKCS11
