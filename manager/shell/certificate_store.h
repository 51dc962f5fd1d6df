#pragma once

#include <string>

#include "lib/core/blob.h"
#include "platform/folders.h"

// The personal certificate store "MY", of the user or of the machine, for every card family. A certificate is given as
// a card holds it: bytes after its end are dropped. Nothing here throws; bytes that are no certificate give false.

namespace manager {

bool IsCertificateInMyStore(platform::Scope scope, const tul::Blob& certificate);

/// Adds the certificate, or replaces it, with what an application needs to find its key on the card. The container's
/// name ends at its first zero byte.
[[nodiscard]] bool AddCertificateToMyStore(platform::Scope scope, const tul::Blob& certificate,
                                           const tul::Blob& containerName, const std::string& cspName);

/// False also if it is not there.
[[nodiscard]] bool RemoveCertificateFromMyStore(platform::Scope scope, const tul::Blob& certificate);

}  // namespace manager
