#pragma once

#include "lib/core/blob.h"

// The settings of the CNS cards that the module and the token manager share.

namespace tul {

/// BSO_ROOT_KAUT: the administration key of the CNS applet, hexadecimal text in the user's own settings. Its bytes
/// whatever their number, empty when it is not set or is not hexadecimal. Never log it.
Blob ReadCNSAdminKey();
/// The same, but also empty when it is no TripleDES key.
Blob LoadCNSAdminKey();
/// Writes it where only this user can read it. False if that fails.
[[nodiscard]] bool StoreCNSAdminKey(const Blob& key);

}  // namespace tul
