/*
 * Sets up the shared PKCS#15 token for the HiPath layout: two tables of traits steer the base
 * class, and the overrides supply the chip's serial number and the mechanisms.
 */
#include "pkcs11/families/cardos/hipath_token.h"

#include "lib/os/cardos/cardos_v4.h"

namespace PKCS11 {
namespace {

constexpr CardTokenTraits kTraits{.isPersonalizable = true};
// The cipher alone judges the length of a new secret key.
constexpr PKCS15Traits kPKCS15Traits{.secretKeyLengths = PKCS15Traits::SecretKeyLengths::Any,
                                     .publicDataNeedsLogin = false,
                                     .deletesSecretKeysByPath = true,
                                     .fallsBackOnCardSerial = true,
                                     .keyPairGenerator = "HiPathMechanismGenerateKeyPair::generateKeyPair",
                                     .keyGenerator = "HiPathMechanismGenerateKey::generateKey"};

}  // namespace

HiPathToken::HiPathToken(std::unique_ptr<tul::PKCS15HiPathToken> card)
    : PKCS15TokenP11(std::move(card), kTraits, kPKCS15Traits) {}

Blob HiPathToken::getCardSerialNumber() {
    // The cast is to a pointer, so another chip gives an empty serial number and no exception.
    auto* v4 = dynamic_cast<tul::CardOS_V4*>(&getCard().GetCardOS());
    return v4 ? v4->GetSerialNumber() : Blob();
}

void HiPathToken::initMechanisms() {
    // The cast relies on the constructor, which accepts only a PKCS15HiPathToken. Its key limits
    // have to hold an RSA range, as that is read without a check.
    addRSAMechanisms(*static_cast<tul::PKCS15HiPathToken&>(getCard()).GetKeyLimits().rsaBits);
    addDESMechanisms();
}

}  // namespace PKCS11
