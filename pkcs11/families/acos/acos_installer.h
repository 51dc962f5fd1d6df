#pragma once

#include "pkcs11/families/installers.h"

namespace PKCS11 {

/// Our zr profile on a blank ACOS card: the corporate one for that kind, else the one with the EC application. The
/// card PIN is the card's transport PIN.
void InstallAcosProfile(tul::ISCardOS& os, const ProfileRequest& request);
/// Whether the card has one of the two.
bool HoldsAcosProfile(tul::ISCardOS& os);

}  // namespace PKCS11
