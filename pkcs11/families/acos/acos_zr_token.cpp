#include "pkcs11/families/acos/acos_zr_token.h"

#include "lib/math/ec/ecp_group.h"
#include "pkcs11/objects/library/key_generators.h"
#include "pkcs11/objects/library/mechanism_catalogue.h"

namespace PKCS11 {
namespace {

// The profiles could keep DES keys, but the module offers no secret-key mechanism on them, so it makes none either.
constexpr CardTokenTraits kTraits{
    .manufacturer = "AustriaCard",
    .refusedCalls = call::CreateSecretKey | call::GenerateKey | call::SetSOPIN | call::SeedRandom};

// The two generations of cards name their curves differently.
constexpr CardCurve kCorporateCurves[] = {{"SECGp256k1", 256}};
constexpr CardCurve kECApplicationCurves[] = {{"ANSIp192r1", 192}, {"SECGp224r1", 224}, {"ANSIp256r1", 256}};

constexpr tul::SizeRange kCorporateRSA{1024, 1024};
const ACOSzrToken::Model kRSAOnly{kCorporateRSA, std::nullopt, false, {}, 0};
const ACOSzrToken::Model kECOnly{std::nullopt, tul::SizeRange{256, 256}, true, kCorporateCurves, 256};
// Asked for no curve, the EC application makes its 224-bit keys.
const ACOSzrToken::Model kTwoApplications{tul::SizeRange{1024, 2048}, tul::SizeRange{192, 256}, false,
                                          kECApplicationCurves, 224};

const ACOSzrToken::Model& ModelOf(tul::ACOSzrProfile& profile) {
    if (dynamic_cast<tul::ACOSzrECCProfile*>(&profile)) return kTwoApplications;
    return profile.SupportsECC() ? kECOnly : kRSAOnly;
}

}  // namespace

ACOSzrToken::ACOSzrToken(std::unique_ptr<tul::ACOSzrProfile> profile)
    : qvToken(std::unique_ptr<tul::zrProfile>(profile.release()), kTraits),
      model_(ModelOf(static_cast<tul::ACOSzrProfile&>(getProfile()))) {
    // The card checks the SO PIN only when it authorises a new user PIN.
    traits_.initPinErrors = kSOPinCheckedByUnblock;
}

std::unique_ptr<MechanismKeygen> ACOSzrToken::createKeyPairGenerator(const CK_MECHANISM& /*mechanism*/) {
    return std::make_unique<ACOSGenerateKeyPair>(*this);
}

void ACOSzrToken::initMechanisms() {
    if (model_.rsaSizes) {
        addMechanisms(mechanisms::RSASigning(), *model_.rsaSizes);
        // Raw RSA only enciphers and deciphers here.
        addMechanisms({CKM_RSA_X_509}, *model_.rsaSizes, CKF_HW | mechanism_flags::Enciphers);
        addMechanisms({CKM_RSA_PKCS_KEY_PAIR_GEN}, *model_.rsaSizes);
    }
    if (model_.ecSizes) {
        constexpr CK_FLAGS kECDSA = mechanism_flags::Signs | mechanism_flags::Curves;
        addMechanisms({CKM_EC_KEY_PAIR_GEN}, *model_.ecSizes, CKF_GENERATE_KEY_PAIR | mechanism_flags::Curves);
        if (model_.plainECDSA) addMechanisms({CKM_ECDSA}, *model_.ecSizes, kECDSA);
        addMechanisms({CKM_ECDSA_SHA1}, *model_.ecSizes, kECDSA);
    }
}

bool ACOSGenerateKeyPair::generatesOnCard(CK_MECHANISM_TYPE type) const {
    return type == CKM_RSA_PKCS_KEY_PAIR_GEN || (type == CKM_EC_KEY_PAIR_GEN && model_.ecSizes);
}

size_t ACOSGenerateKeyPair::ecFieldBits(Template publicTemplate, Template privateTemplate) const {
    const std::optional<Blob> parameters = RequestedCurve(publicTemplate, privateTemplate);
    if (!parameters) return model_.defaultCurveBits;
    try {
        // A named curve, or one with explicit parameters.
        const Blob named = tul::ExpandNamedCurve(*parameters);
        const tul::ECPGroup wanted(named.empty() ? *parameters : named);
        for (const CardCurve& curve : model_.curves) {
            if (wanted.IsSameDomain(tul::ECPGroup(curve.name))) return curve.bits;
        }
    } catch (const tul::Exception&) {
        // Parameters that name no curve at all.
    }
    throw PKCS11Exception(CKR_DOMAIN_PARAMS_INVALID);
}

}  // namespace PKCS11
