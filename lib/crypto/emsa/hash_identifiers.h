#pragma once

#include <string_view>

#include "lib/core/ber_coder.h"

namespace tul {

/// The contents octets of the object identifier for a hash's registry name. If it has none, throws LogicalException
/// from `where`.
Blob HashOID(std::string_view name, const char* where);

/// The registry name for such octets, or null.
const char* HashNameFromOID(const Blob& oid);

/// The AlgorithmIdentifier of a hash: SEQUENCE { oid, NULL }.
BERCoder HashAlgorithmIdentifier(const Blob& oid);

}  // namespace tul
