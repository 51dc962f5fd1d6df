#include "pkcs11/families/java/java_installer.h"

#include "lib/cards/pin/default_pins.h"
#include "lib/cards/token/scard_token.h"
#include "lib/core/exceptions.h"
#include "lib/os/fineid/fineid_os.h"
#include "lib/os/java/java_card_os.h"
#include "lib/tokens/fineid/fineid_installation.h"
#include "pkcs11/objects/token.h"

namespace PKCS11 {
namespace {

using tul::JavaCardOS;
using tul::TokenProfileType;

tul::JavaProfileParameters ParametersOf(const ProfileRequest& request) {
    tul::JavaProfileParameters parameters{.serialNumber = request.serialNumber,
                                          .cardPin = request.cardPin,
                                          .soPin = request.soPin,
                                          .userPin = request.userPin,
                                          .label = request.label,
                                          .userPinRetries = request.userPinRetries};
    parameters.memorySize = tul::ConfiguredMemorySize().value_or(parameters.memorySize);
    return parameters;
}

void InstallZr(JavaCardOS& os, const ProfileRequest& request) {
    os.Install_zrProfile(ParametersOf(request));
}

void InstallPKCS15(JavaCardOS& os, const ProfileRequest& request) {
    os.Install_PKCS15OfType(ParametersOf(request));
}

void CheckFinEID(JavaCardOS& os, const ProfileRequest& request) {
    tul::CheckFinEIDParameters(os, ParametersOf(request), tul::FinEIDInstallPin());
}

void InstallFinEID(JavaCardOS& os, const ProfileRequest& request) {
    tul::Install_FinEID(os, ParametersOf(request), tul::FinEIDInstallPin());
}

// The label is the administration key.

void CheckPIV(JavaCardOS& os, const ProfileRequest& request) {
    os.CheckPIVParameters(ParametersOf(request), request.label);
}

void InstallPIV(JavaCardOS& os, const ProfileRequest& request) {
    tul::JavaProfileParameters parameters = ParametersOf(request);
    parameters.memorySize = tul::kPIVMemorySize;
    os.Install_PIV(parameters, request.label);
}

struct JavaProfile {
    TokenProfileType kind;
    void (*install)(JavaCardOS& os, const ProfileRequest& request);
    /// For a profile that refuses more than CheckPersonalizationParams does.
    void (*check)(JavaCardOS& os, const ProfileRequest& request) = nullptr;
};

constexpr JavaProfile kProfiles[] = {
    {TokenProfileType::Corporate, InstallZr},
    {TokenProfileType::FinEID, InstallFinEID, CheckFinEID},
    {TokenProfileType::PIV, InstallPIV, CheckPIV},
};

JavaProfile ChooseProfile(const JavaCardOS& os, TokenProfileType kind) {
    if (IsCardOS<tul::FinEIDOS>(os)) kind = TokenProfileType::FinEID;
    for (const JavaProfile& profile : kProfiles) {
        if (profile.kind == kind) return profile;
    }
    return {TokenProfileType::PKCS15, InstallPKCS15};
}

}  // namespace

bool HoldsJavaProfile(tul::ISCardOS& os) {
    const TokenProfileType kind = dynamic_cast<JavaCardOS&>(os).GetTokenProfileTypeStrictly();
    return kind != TokenProfileType::Empty && kind != TokenProfileType::Unknown;
}

void InstallJavaProfile(tul::ISCardOS& os, const ProfileRequest& request) {
    auto& javaCard = dynamic_cast<JavaCardOS&>(os);
    // C_InitToken comes here for a card that it did not recognise, also one that failed while it was recognised: a card
    // that holds another applet's profile, which a reset refuses or erases first, gets none of ours beside it.
    if (request.caller == ProfileRequest::Caller::InitToken && HoldsJavaProfile(javaCard)) {
        throw tul::LogicalException("the card holds a profile", "InstallJavaProfile");
    }
    ChooseProfile(javaCard, request.kind).install(javaCard, request);
}

void ReinstallJavaProfile(Token& token, tul::SCardToken& card, const ProfileRequest& request) {
    auto& os = dynamic_cast<JavaCardOS&>(card.GetCardOS());
    const JavaProfile profile = ChooseProfile(os, request.kind);
    os.CheckAppletImages(profile.kind);
    os.CheckPersonalizationParams(profile.kind, "zrSlot::InstallProfile", request.cardPin, request.soPin,
                                  request.userPin, request.serialNumber, request.userPinRetries);
    if (profile.check) profile.check(os, request);
    token.loginSO(request.soPin);
    os.Erase_Profile({});
    profile.install(os, request);
}

}  // namespace PKCS11
