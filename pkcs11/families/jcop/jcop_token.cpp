#include "pkcs11/families/jcop/jcop_token.h"

#include "lib/os/java/card_types.h"
#include "lib/os/java/java_card_os.h"
#include "lib/tokens/aet/java_aet_token.h"

namespace PKCS11 {
namespace {

using Lengths = PKCS15Traits::SecretKeyLengths;

constexpr CardTokenTraits kTraits{.refusedCalls = 0, .isPersonalizable = true, .seedsApplet = true};
/// The AET layout makes no secret keys on the card, and its applet pads every block that it signs and takes the
/// padding off what it deciphers.
constexpr CardTokenTraits kAETTraits{.refusedCalls = call::GenerateKey,
                                     .refusedRawRSA = CKF_SIGN | CKF_DECRYPT,
                                     .isPersonalizable = true,
                                     .seedsApplet = true};
constexpr tul::SizeRange kAETRSA = *tul::P15JCOPAETToken::kKeyLimits.rsaBits;

bool IsAET(const tul::PKCS15JCOPToken& card) {
    return dynamic_cast<const tul::P15JCOPAETToken*>(&card) != nullptr;
}

PKCS15Traits TraitsOf(const tul::PKCS15JCOPToken& card) {
    const bool hasThreeKeyDES3 =
        card.GetJavaCardOS().GetTypeTraits().SecretKeys().des3Bytes->Contains(tul::kThreeKeyDES3Bytes);
    return {.honoursMainUsage = card.IsPKCS15Present(),
            .secretKeyLengths = hasThreeKeyDES3 ? Lengths::DESOrAnyDES3 : Lengths::DESOrTwoKeyDES3};
}

}  // namespace

JCOPPKCS15Token::JCOPPKCS15Token(const tul::PKCS15JCOPToken& facts, std::unique_ptr<tul::PKCS15JCOPToken>&& card)
    : PKCS15TokenP11(std::move(card), IsAET(facts) ? kAETTraits : kTraits, TraitsOf(facts)),
      des3Bytes_(*facts.GetJavaCardOS().GetTypeTraits().SecretKeys().des3Bytes) {}

CK_TOKEN_INFO JCOPPKCS15Token::getTokenInfo() {
    auto* aet = dynamic_cast<tul::P15JCOPAETToken*>(&getJCOP());
    if (!aet) return PKCS15TokenP11::getTokenInfo();
    CK_TOKEN_INFO info = TulToken::getTokenInfo();
    const int32_t free = aet->GetFreePublicMemory();
    info.ulFreePublicMemory = info.ulFreePrivateMemory = free < 0 ? CK_UNAVAILABLE_INFORMATION : CK_ULONG(free);
    return info;
}

tul::SizeRange JCOPPKCS15Token::getRSAKeySizes() {
    if (IsAET(getJCOP())) return kAETRSA;
    return getCard().GetCardOS().GetRSAKeySizeRange();
}

tul::SizeRange JCOPPKCS15Token::getKeyPairSizes() {
    auto* aet = dynamic_cast<tul::P15JCOPAETToken*>(&getJCOP());
    return aet ? *aet->NextKeyPairLimits().rsaBits : getRSAKeySizes();
}

bool JCOPPKCS15Token::isLoaded() {
    return PKCS15TokenP11::isLoaded() && getJCOP().GetJavaCardOS().GetCardType() != tul::java_type::FinEID;
}

void JCOPPKCS15Token::generateECKeyPair(const tul::AttributeList& privateAttributes,
                                        const tul::AttributeList& publicAttributes) {
    const size_t bits = LibraryErrorsAs(CKR_DOMAIN_PARAMS_INVALID, getPKCS15Traits().keyPairGenerator, [&] {
        return tul::VendorApplet::GetFieldSize(privateAttributes, publicAttributes, tul::applet_keys::kDefaultCurveBits,
                                               {});
    });
    getJCOP().GenerateECCKeyPair(privateAttributes, publicAttributes, bits);
}

void JCOPPKCS15Token::initMechanisms() {
    const tul::SizeRange rsa = getRSAKeySizes();
    constexpr tul::SizeRange kDES{tul::kDESBytes, tul::kDESBytes};

    addMechanisms(mechanisms::RSASigning(), rsa);
    addMechanisms({CKM_RSA_X_509}, rsa);
    addMechanisms({CKM_RSA_PKCS_KEY_PAIR_GEN}, getKeyPairSizes());
    if (const tul::KeyLimits& keys = getJCOP().GetKeyLimits(); keys.ecBits) {
        addMechanisms({CKM_EC_KEY_PAIR_GEN, CKM_ECDSA_SHA1}, *keys.ecBits);
    }
    addMechanisms(mechanisms::DES3(), des3Bytes_);
    if (!refuses(call::GenerateKey)) {
        addMechanisms({CKM_DES3_KEY_GEN}, des3Bytes_);
        addMechanisms({CKM_DES_KEY_GEN}, kDES);
    }
    addMechanisms(mechanisms::DES(), kDES);
}

}  // namespace PKCS11
