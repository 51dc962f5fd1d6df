#pragma once

#include <string_view>

#include "lib/core/blob.h"

namespace tul {

// Both give nothing for a name that is not exactly that of a hash with an OID.

/// The contents of the hash's OBJECT IDENTIFIER, without tag and length.
Blob HashNameToOID(std::string_view hashName);

/// The DigestInfo of PKCS #1 in DER.
Blob MakeDigestInfo(std::string_view hashName, const Blob& hash);

}  // namespace tul
