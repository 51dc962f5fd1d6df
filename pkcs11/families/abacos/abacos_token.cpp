#include "pkcs11/families/abacos/abacos_token.h"

namespace PKCS11 {
namespace {

// Random numbers come from the card, but the token does not claim CKF_RNG.
constexpr CardTokenTraits kTraits{.flags = CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED};

}  // namespace

P11ABACOSP15Token::P11ABACOSP15Token(std::unique_ptr<tul::ABACOSP15Token> card)
    : PKCS15TokenP11(std::move(card), kTraits, kNativeCardTraits) {}

void P11ABACOSP15Token::initMechanisms() {
    addPlainRSAMechanisms(*tul::ABACOSP15Token::kKeyLimits.rsaBits);
}

}  // namespace PKCS11
