#pragma once

#include "pkcs11/families/installers.h"

namespace PKCS11 {

/// Our zr profile on a blank ACOS card: the corporate one for that kind, else the one with the EC application. The
/// card PIN is the card's transport PIN. CreateProfile refuses a card that has one of the two already: the cards can't
/// be erased.
void InstallAcosProfile(tul::ISCardOS& os, const ProfileRequest& request);

}  // namespace PKCS11
