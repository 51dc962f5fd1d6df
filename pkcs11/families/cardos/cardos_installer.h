#pragma once

#include "pkcs11/families/installers.h"

namespace PKCS11 {

// The chip maker's package and a profile on a blank CardOS chip. CreateProfile refuses a chip that holds a profile
// with CKR_DEVICE_ERROR.

/// The zr profile, whatever the kind.
void InstallCardOSM4Profile(tul::ISCardOS& os, const ProfileRequest& request);
/// PKCS15 gives the HiPath layout, CNS the CNS file tree, any other kind the zr profile.
void InstallCardOSV4Profile(tul::ISCardOS& os, const ProfileRequest& request);

}  // namespace PKCS11
