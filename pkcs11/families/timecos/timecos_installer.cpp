/*
 * Writes the PKCS#15 application on two card systems through one template, which differs only in
 * the class that the card is cast to. The caller is checked before the card is touched, and the SO
 * PIN's retry count is fixed while the user PIN's comes from the request.
 */
#include "pkcs11/families/timecos/timecos_installer.h"

#include "lib/os/feitian/feitian_cos.h"
#include "lib/os/timecos/timecos.h"
#include "pkcs11/objects/exceptions.h"

namespace PKCS11 {
namespace {

constexpr uint32_t kSOPinRetries = 5;

/// C_InitToken leaves a blank card of these as it is.
void RequireCreateProfile(const ProfileRequest& request) {
    if (request.caller != ProfileRequest::Caller::CreateProfile) NotSupported();
}

template <class OS>
void Install(tul::ISCardOS& os, const ProfileRequest& request) {
    RequireCreateProfile(request);
    // The cast to a reference throws std::bad_cast for another card system, before anything is
    // written.
    dynamic_cast<OS&>(os).Install_PKCS15Profile(request.serialNumber, request.cardPin, request.soPin, request.userPin,
                                                tul::Blob(request.label), request.userPinRetries, kSOPinRetries);
}

}  // namespace

void InstallFeitianProfile(tul::ISCardOS& os, const ProfileRequest& request) {
    Install<tul::FeitianCOS>(os, request);
}

void InstallTimeCOSProfile(tul::ISCardOS& os, const ProfileRequest& request) {
    Install<tul::TimeCOS>(os, request);
}

}  // namespace PKCS11
