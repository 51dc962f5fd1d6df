#include "pkcs11/families/timecos/timecos_tokens.h"

namespace PKCS11 {
namespace {

// The card checks the SO PIN only when it authorises a new user PIN.
constexpr CardTokenTraits kTraits{.isPersonalizable = true, .initPinErrors = kSOPinCheckedByUnblock};

}  // namespace

P11TimeCOSP15Token::P11TimeCOSP15Token(std::unique_ptr<tul::TimeCOSP15Token> card)
    : PKCS15TokenP11(std::move(card), kTraits, kNativeCardTraits) {}

void P11TimeCOSP15Token::initMechanisms() {
    addRSAMechanisms(*tul::TimeCOSP15Token::kKeyLimits.rsaBits);
    addMechanisms(mechanisms::DES3(), *tul::TimeCOSP15Token::kKeyLimits.des3Bytes);
    addMechanisms(mechanisms::AES(), *tul::TimeCOSP15Token::kKeyLimits.aesBytes);
}

}  // namespace PKCS11
