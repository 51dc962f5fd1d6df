#pragma once

#include "pkcs11/families/installers.h"

namespace PKCS11 {

/// Whether a Java card holds a profile that its erasure knows. Only the card's word that the applets are missing means
/// none: any other error of the probe ends the erasure, or the installation that C_InitToken asks for.
bool HoldsJavaProfile(tul::ISCardOS& os);

/// Puts the applet of the profile on a Java card. A kind that has no applet of its own gets PKCS#15. A card that
/// answers as a FINEID card stays one.
void InstallJavaProfile(tul::ISCardOS& os, const ProfileRequest& request);

/// Verifies the SO PIN, then deletes the applet and installs anew. A request that can be seen to fail deletes nothing.
void ReinstallJavaProfile(Token& token, tul::SCardToken& card, const ProfileRequest& request);

}  // namespace PKCS11
