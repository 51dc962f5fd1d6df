#pragma once

#include "pkcs11/families/installers.h"

namespace PKCS11 {

/// Our zr profile on a blank ACOS card, or on one that a pull left half made: the corporate one for that kind, else the
/// one with the EC application. The card PIN is the card's transport PIN. The cards can't be erased: CreateProfile
/// refuses a card whose profile is finished, C_InitToken one that holds any layout that the module opens, and on either
/// path the installer refuses an application that is finished, before any PIN.
void InstallAcosProfile(tul::ISCardOS& os, const ProfileRequest& request);

}  // namespace PKCS11
