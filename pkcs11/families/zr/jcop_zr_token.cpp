/*
 * Sets up the token for a Java card: construction hands the profile and fixed traits to the base,
 * and the mechanisms then take their key sizes from the limits that the card object reports.
 */
#include "pkcs11/families/zr/jcop_zr_token.h"

#include "lib/os/java/java_card_os.h"

namespace PKCS11 {
namespace {

constexpr CardTokenTraits kTraits{
    .manufacturer = "IBM", .refusedCalls = 0, .isPersonalizable = true, .seedsApplet = true};

}  // namespace

JCOPzrToken::JCOPzrToken(std::unique_ptr<tul::JavaCardzrProfileToken> profile) : qvToken(std::move(profile), kTraits) {}

void JCOPzrToken::initMechanisms() {
    auto& card = static_cast<tul::JavaCardzrProfileToken&>(getCard());
    const tul::KeyLimits& keys = card.GetKeyLimits();
    addRSAMechanisms(*keys.rsaBits);
    // Without EC limits neither EC mechanism is offered.
    if (keys.ecBits) addMechanisms({CKM_EC_KEY_PAIR_GEN, CKM_ECDSA_SHA1}, *keys.ecBits);
    addDESMechanisms(*card.GetJavaCardOS().GetTypeTraits().SecretKeys().des3Bytes);
}

}  // namespace PKCS11
