/*
 * Puts two library profiles behind qvToken, each with constant traits that name the manufacturer
 * and the calls to refuse. Key ranges come from the library profiles, and initMechanisms turns
 * them into the mechanism list. Only the STARCOS 3.0 token asks its card first, because its list
 * depends on the card's version.
 */
#include "pkcs11/families/starcos/starcos_zr_tokens.h"

namespace PKCS11 {
namespace {

constexpr uint32_t kRefusedCalls = call::SeedRandom | call::CreateSecretKey;
// The two blocking PINs differ, so at most one can equal the user's PIN and the other is bound to
// count as a wrong try.
constexpr CardTokenTraits kStarcos30Traits{.manufacturer = "G&D StarCOS 3.0",
                                           .refusedCalls = kRefusedCalls,
                                           .isPersonalizable = true,
                                           .blockingPins = {"527193", "846251"}};
constexpr CardTokenTraits kStarcos20Traits{.manufacturer = "G&D STARCOS SPK 2.x", .refusedCalls = kRefusedCalls};

constexpr tul::SizeRange kStarcos30RSA = *tul::StarCOS30Token::kKeyLimits.rsaBits;
constexpr tul::SizeRange kStarcos20RSA = *tul::StarCOS20zrProfile::kKeyLimits.rsaBits;
constexpr CK_FLAGS kRSAPKCSFlags =
    CKF_HW | mechanism_flags::Enciphers | mechanism_flags::Signs;  // neither wraps nor recovers

}  // namespace

StarCOS30zrToken::StarCOS30zrToken(std::unique_ptr<tul::StarCOS30Token> profile)
    : qvToken(std::move(profile), kStarcos30Traits) {}

void StarCOS30zrToken::initMechanisms() {
    // The token tells a card that fails the question for its version.
    if (static_cast<tul::StarCOS30Token&>(getProfile()).IsVersionE()) return;
    // The flags are given explicitly here because this token offers no wrapping or recovery with
    // the raw mechanism.
    addMechanisms({CKM_RSA_PKCS}, kStarcos30RSA, kRSAPKCSFlags);
    addMechanisms(
        {CKM_SHA1_RSA_PKCS, CKM_SHA224_RSA_PKCS, CKM_SHA256_RSA_PKCS, CKM_SHA384_RSA_PKCS, CKM_SHA512_RSA_PKCS},
        kStarcos30RSA);
    addMechanisms({CKM_RSA_PKCS_KEY_PAIR_GEN}, kStarcos30RSA);
}

StarCOS20zrToken::StarCOS20zrToken(std::unique_ptr<tul::StarCOS20zrProfile> profile)
    : qvToken(std::move(profile), kStarcos20Traits) {}

void StarCOS20zrToken::initMechanisms() {
    addRSASigningMechanisms(kStarcos20RSA);
}

}  // namespace PKCS11
