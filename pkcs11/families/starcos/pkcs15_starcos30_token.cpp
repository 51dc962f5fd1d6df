#include "pkcs11/families/starcos/pkcs15_starcos30_token.h"

namespace PKCS11 {
namespace {

// A wrong SO PIN for the unblocking is an invalid one.
constexpr CardTokenTraits kTraits{.refusedCalls = call::SeedRandom | tul::PKCS15StarCOS30Token::kRefusedCalls,
                                  .isPersonalizable = true,
                                  .initPinErrors = {.wrong = CKR_PIN_INVALID},
                                  .blockingPins = {"482915", "736281"}};
constexpr PKCS15Traits kPKCS15Traits{.publicDataNeedsLogin = false,
                                     .fallsBackOnCardSerial = true,
                                     .keyPairGenerator = "PKCS15StarCOS30MechanismGenerateKeyPair::generateKeyPair",
                                     .keyGenerator = "PKCS15StarCOS30MechanismGenerateKey::generateKey"};
constexpr tul::SizeRange kRSA = *tul::PKCS15StarCOS30Token::kKeyLimits.rsaBits;

}  // namespace

PKCS15StarCOS30Token::PKCS15StarCOS30Token(std::unique_ptr<tul::PKCS15StarCOS30Token> card)
    : PKCS15TokenP11(std::move(card), kTraits, kPKCS15Traits) {}

Blob PKCS15StarCOS30Token::getCardSerialNumber() {
    auto* starcos = dynamic_cast<tul::StarCOS30*>(&getCard().GetCardOS());
    return starcos ? starcos->GetSerialNumber() : Blob();
}

void PKCS15StarCOS30Token::initMechanisms() {
    addRSAMechanisms(kRSA);
    addDESMechanisms();
}

}  // namespace PKCS11
