/*
 * Puts a profile on a CardOS chip in three steps: hold CreateProfile to a blank chip, let the
 * chip's own class install the package and the file layout, then reset the card. Both entry points
 * take the same request and differ in the class they cast the chip to and in whether the requested
 * kind matters. The casts are to references, so a chip of another class ends in std::bad_cast
 * before the install call.
 */
#include "pkcs11/families/cardos/cardos_installer.h"

#include "lib/os/cardos/cardos_m4.h"
#include "lib/os/cardos/cardos_v4.h"
#include "pkcs11/objects/exceptions.h"

namespace PKCS11 {
namespace {

using tul::TokenProfileType;

// The package options of V4.2 that every installation of the module chooses.
constexpr uint8_t kOff = 0, kOn = 1;

// For any other caller the && stops before HoldsAnyProfile is asked, so a profile already there
// does not hinder the installation here.
void RequireBlank(tul::ISCardOS& os, const ProfileRequest& request) {
    if (request.caller == ProfileRequest::Caller::CreateProfile && HoldsAnyProfile(os)) {
        throw PKCS11Exception(CKR_DEVICE_ERROR);
    }
}

// The installers take a signed 16-bit count, so userPinRetries arrives unchanged only up to 32767.
int16_t Retries(const ProfileRequest& request) {
    return static_cast<int16_t>(request.userPinRetries);
}

/// The installers give the chip a new answer to reset, by which the profile is recognised.
void Reset(tul::ISCardOS& os) {
    os.GetCardAccess().ResetCard();
}

}  // namespace

void InstallCardOSM4Profile(tul::ISCardOS& os, const ProfileRequest& request) {
    RequireBlank(os, request);
    dynamic_cast<tul::CardOS_M4&>(os).Install_zrProfile(request.serialNumber, request.cardPin, request.soPin,
                                                        request.userPin, tul::Blob(request.label), Retries(request));
    Reset(os);
}

void InstallCardOSV4Profile(tul::ISCardOS& os, const ProfileRequest& request) {
    RequireBlank(os, request);
    auto& v4 = dynamic_cast<tul::CardOS_V4&>(os);
    const tul::Blob label(request.label);
    switch (request.kind) {
        case TokenProfileType::PKCS15:
            // This installer alone is also told the shortest user PIN, which comes from the HiPath
            // limits.
            v4.Install_PKCS15Profile(request.serialNumber, request.cardPin, request.soPin, request.userPin, label, kOff,
                                     kOn, Retries(request), tul::hipath::kUserPinLengths.min);
            break;
        case TokenProfileType::CNS:
            v4.Install_CNSProfile(request.serialNumber, request.cardPin, request.soPin, request.userPin, label, kOn,
                                  kOn, kOff, kOn, Retries(request));
            break;
        default:
            v4.Install_zrProfile(request.serialNumber, request.cardPin, request.soPin, request.userPin, label, kOff,
                                 kOn, Retries(request));
    }
    // Reached only when the installer has returned; an exception from it skips the reset.
    Reset(os);
}

}  // namespace PKCS11
