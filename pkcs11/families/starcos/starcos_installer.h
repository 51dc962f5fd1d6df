#pragma once

#include "pkcs11/families/installers.h"

namespace PKCS11 {

/// The zr profile for that kind, else our PKCS#15 application, on an emptied STARCOS 3.0 card. CreateProfile refuses a
/// card in the AET layout with CKR_FUNCTION_NOT_SUPPORTED.
void InstallStarcos30Profile(tul::ISCardOS& os, const ProfileRequest& request);

/// Whether the library's token is one of the AET layouts, which nothing of ours personalises: C_InitToken leaves them
/// as they are.
bool IsAETLayout(const tul::SCardToken& card);
/// Refuses with CKR_FUNCTION_NOT_SUPPORTED.
[[noreturn]] void RefuseReset(Token& token, tul::SCardToken& card, const ProfileRequest& request);

}  // namespace PKCS11
