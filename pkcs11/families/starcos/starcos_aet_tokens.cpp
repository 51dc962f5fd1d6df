/*
 * Wraps two library tokens as PKCS#11 tokens: each goes to PKCS15TokenP11 with the same two sets
 * of traits, and its RSA signing mechanisms take their key range from that library token's own
 * limits. The SPK 2.x class also sets its serial number at construction and reports free memory
 * afresh at each getTokenInfo call.
 */
#include "pkcs11/families/starcos/starcos_aet_tokens.h"

namespace PKCS11 {
namespace {

constexpr CardTokenTraits kTraits{.isPersonalizable = true};
constexpr PKCS15Traits kPKCS15Traits{.honoursMainUsage = false,
                                     .hasECKeys = false,
                                     .dates = PKCS15Traits::Dates::OnlyEightBytes,
                                     .secretKeyType = ByTheirChoice};

// A constant expression cannot dereference an empty value, so a library token that stated no RSA
// range would stop the build here.
constexpr tul::SizeRange kStarcos20RSA = *tul::PKCS15StarCOS20AETToken::kKeyLimits.rsaBits;
constexpr tul::SizeRange kStarcos30RSA = *tul::PKCS15StarCOS30AETToken::kKeyLimits.rsaBits;

}  // namespace

PKCS15StarCOS20Token::PKCS15StarCOS20Token(std::unique_ptr<tul::PKCS15StarCOS20AETToken> card)
    : PKCS15TokenP11(std::move(card), kTraits, kPKCS15Traits) {
    // The parameter is empty by now, since the base took the card by move; getCard() is the way to
    // it.
    serialNumber_ = static_cast<tul::PKCS15StarCOS20AETToken&>(getCard()).SerialNumberAsText();
}

CK_TOKEN_INFO PKCS15StarCOS20Token::getTokenInfo() {
    CK_TOKEN_INFO info = PKCS15TokenP11::getTokenInfo();
    auto& card = static_cast<tul::PKCS15StarCOS20AETToken&>(getCard());
    // A negative count would become a huge CK_ULONG, so it is reported as 0.
    info.ulFreePublicMemory = static_cast<CK_ULONG>(std::max(card.GetCardOS().GetFreeMemory(), 0));
    info.ulFreePrivateMemory = static_cast<CK_ULONG>(std::max(card.GetFreePrivateMemory(), 0));
    return info;
}

void PKCS15StarCOS20Token::initMechanisms() {
    addRSASigningMechanisms(kStarcos20RSA);
}

AETStarCOS30Token::AETStarCOS30Token(std::unique_ptr<tul::PKCS15StarCOS30AETToken> card)
    : PKCS15TokenP11(std::move(card), kTraits, kPKCS15Traits) {}

void AETStarCOS30Token::initMechanisms() {
    addRSASigningMechanisms(kStarcos30RSA);
}

}  // namespace PKCS11
