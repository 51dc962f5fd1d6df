#pragma once

#include "pkcs11/families/installers.h"

namespace PKCS11 {

/// The zr profile, for the corporate kind, on a plusID device, which is then in two-factor mode. The card PIN is the
/// administrator's. The device keeps its own PINs, and CreateProfile first erases any profile. Any other kind
/// installs nothing and succeeds.
void InstallPlusIDProfile(tul::ISCardOS& os, const ProfileRequest& request);

}  // namespace PKCS11
