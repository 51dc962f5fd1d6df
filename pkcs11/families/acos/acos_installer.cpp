#include "pkcs11/families/acos/acos_installer.h"

#include "lib/core/exceptions.h"
#include "lib/os/acos/acos_os.h"
#include "lib/pkcs15/card_files.h"
#include "lib/tokens/acos/acos_edu_profile.h"
#include "lib/tokens/acos/acos_trust_profile.h"
#include "pkcs11/objects/exceptions.h"

namespace PKCS11 {
namespace {

using tul::TokenProfileType;

/// Whether the card holds a layout that the module opens and that the installer would not refuse by itself: a
/// finished corporate profile for the EC installation (the installer refuses an application that is finished), the
/// KLVD application, or the directory of EDU.CARD or TrustSign. Only a missing application or directory counts as none.
bool HoldsOtherLayout(tul::ACOS& acos, const ProfileRequest& request) {
    using State = tul::ACOS::ZrApplicationState;
    if (request.kind != TokenProfileType::Corporate &&
        acos.GetZrApplicationState(tul::ACOS::kMainApplication) == State::Finished &&
        acos.GetZrApplicationState(tul::ACOS::kECApplication) == State::Absent) {
        return true;
    }
    if (acos.GetZrApplicationState(tul::ACOS::kKlvdApplication) != State::Absent) return true;
    for (const uint16_t directory : {tul::ACOSeduProfile::kDirectory, tul::AcosTrustProfile::kSignatureDF}) {
        const tul::StatusWord status = tul::AcosSelect(acos.GetCardAccess(), directory);
        if (tul::sw::IsSuccess(status)) return true;
        if (!tul::pkcs15::IsMissingFile(status)) {
            throw tul::SmartcardException("error select file", "InstallAcosProfile", status);
        }
    }
    return false;
}

}  // namespace

void InstallAcosProfile(tul::ISCardOS& os, const ProfileRequest& request) {
    auto& acos = dynamic_cast<tul::ACOS&>(os);
    const bool corporate = request.kind == TokenProfileType::Corporate;
    if (request.caller == ProfileRequest::Caller::CreateProfile &&
        ((!corporate && request.kind != TokenProfileType::AcosZrRsaEcc) || acos.HoldsZrProfile())) {
        throw PKCS11Exception(CKR_FUNCTION_NOT_SUPPORTED);
    }
    // C_InitToken comes here for a card that it did not recognise, also one that failed while it was recognised: no
    // transport PIN may be spent on a card that holds a layout, nor an application put beside it.
    if (request.caller == ProfileRequest::Caller::InitToken && HoldsOtherLayout(acos, request)) {
        throw tul::LogicalException("the card holds a profile", "InstallAcosProfile");
    }
    const tul::AcosZrValues values{.serialNumber = request.serialNumber,
                                   .transportPin = request.cardPin,
                                   .soPin = request.soPin,
                                   .userPin = request.userPin,
                                   .label = tul::Blob(request.label),
                                   .retryCounter = static_cast<int16_t>(request.userPinRetries)};
    corporate ? acos.Install_zrProfile(values, tul::ACOS::kMainApplication) : acos.Install_zrProfileECC(values);
}

}  // namespace PKCS11
