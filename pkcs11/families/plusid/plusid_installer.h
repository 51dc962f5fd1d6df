#pragma once

#include "pkcs11/families/installers.h"

namespace PKCS11 {

/// The zr profile, for the corporate kind, on a plusID device, which is then in two-factor mode. The card PIN is the
/// administrator's. The device keeps its own PINs, and CreateProfile first erases any profile; C_InitToken refuses a
/// device that holds one, before the administrator logs in. Any other kind is refused with
/// CKR_FUNCTION_NOT_SUPPORTED.
void InstallPlusIDProfile(tul::ISCardOS& os, const ProfileRequest& request);

/// Whether a plusID device holds the zr or the PKCS#15 profile DF. Its probe takes a device that answers with an error
/// for one without a profile; here that error reaches the caller.
bool HoldsPlusIdProfile(tul::ISCardOS& os);

}  // namespace PKCS11
