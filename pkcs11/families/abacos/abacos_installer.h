#pragma once

#include "pkcs11/families/installers.h"

namespace PKCS11 {

/// Our PKCS#15 application on an ABACOS card, whose card PIN changes from its delivery value to the request's.
/// CreateProfile refuses a card that has the application already; the module can't erase one.
void InstallABACOSProfile(tul::ISCardOS& os, const ProfileRequest& request);

}  // namespace PKCS11
