#pragma once

#include "pkcs11/families/installers.h"

namespace PKCS11 {

// Our PKCS#15 application, whatever the kind, on the cards of CreateProfile alone. The SO PIN gets 5 tries.

/// The card PIN is the one that erases the card again.
void InstallFeitianProfile(tul::ISCardOS& os, const ProfileRequest& request);
/// The card PIN is the card's new key, for erasing it and for unblocking the user PIN: it has to be the key that the
/// setting TIMECOS_UNBLOCK_KEY gives the module.
void InstallTimeCOSProfile(tul::ISCardOS& os, const ProfileRequest& request);

}  // namespace PKCS11
