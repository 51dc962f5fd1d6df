#include "pkcs11/families/acos/acos_zr_token.h"

#include "lib/math/ec/ecp_group.h"
#include "pkcs11/objects/library/key_generators.h"
#include "pkcs11/objects/library/mechanism_catalogue.h"

namespace PKCS11 {
namespace {

// The profiles could keep DES keys, but the module offers no secret-key mechanism on them, so it makes none either.
constexpr CardTokenTraits kTraits{
    .manufacturer = "AustriaCard",
    .refusedCalls = tul::ACOSzrProfile::kRefusedCalls | call::CreateSecretKey | call::GenerateKey};

}  // namespace

ACOSzrToken::ACOSzrToken(std::unique_ptr<tul::ACOSzrProfile> profile)
    : qvToken(std::unique_ptr<tul::zrProfile>(profile.release()), kTraits),
      limits_(static_cast<tul::ACOSzrProfile&>(getProfile()).GetKeyLimits()) {
    // The card checks the SO PIN only when it authorises a new user PIN.
    traits_.initPinErrors = kSOPinCheckedByUnblock;
    // The card takes the padding off what it deciphers, except in an application made in the extended form, which
    // is that of the profiles with EC keys.
    if (!limits_.ecBits) traits_.refusedRawRSA = CKF_DECRYPT;
}

std::unique_ptr<MechanismKeygen> ACOSzrToken::createKeyPairGenerator(const CK_MECHANISM& /*mechanism*/) {
    return std::make_unique<ACOSGenerateKeyPair>(*this);
}

void ACOSzrToken::initMechanisms() {
    if (limits_.rsaBits) {
        addMechanisms(mechanisms::RSASigning(), *limits_.rsaBits);
        // Raw RSA only enciphers and deciphers here.
        addMechanisms({CKM_RSA_X_509}, *limits_.rsaBits, CKF_HW | mechanism_flags::Enciphers);
        addMechanisms({CKM_RSA_PKCS_KEY_PAIR_GEN}, *limits_.rsaBits);
    }
    if (limits_.ecBits) {
        constexpr CK_FLAGS kECDSA = mechanism_flags::Signs | mechanism_flags::Curves;
        addMechanisms({CKM_EC_KEY_PAIR_GEN}, *limits_.ecBits, CKF_GENERATE_KEY_PAIR | mechanism_flags::Curves);
        if (limits_.signsGivenHash) addMechanisms({CKM_ECDSA}, *limits_.ecBits, kECDSA);
        addMechanisms({CKM_ECDSA_SHA1}, *limits_.ecBits, kECDSA);
    }
}

bool ACOSGenerateKeyPair::generatesOnCard(CK_MECHANISM_TYPE type) const {
    return type == CKM_RSA_PKCS_KEY_PAIR_GEN || (type == CKM_EC_KEY_PAIR_GEN && limits_.ecBits);
}

size_t ACOSGenerateKeyPair::ecFieldBits(Template publicTemplate, Template privateTemplate) const {
    const std::optional<Blob> parameters = RequestedCurve(publicTemplate, privateTemplate);
    if (!parameters) return limits_.defaultCurveBits;
    try {
        // A named curve, or one with explicit parameters.
        const Blob named = tul::ExpandNamedCurve(*parameters);
        const tul::ECPGroup wanted(named.empty() ? *parameters : named);
        for (const tul::TokenCurve& curve : limits_.curves) {
            if (limits_.MakesKeysOn(curve) && wanted.IsSameDomain(tul::ECPGroup(curve.name))) return curve.bits;
        }
    } catch (const tul::Exception&) {
        // Parameters that name no curve at all.
    }
    throw PKCS11Exception(CKR_DOMAIN_PARAMS_INVALID);
}

}  // namespace PKCS11
