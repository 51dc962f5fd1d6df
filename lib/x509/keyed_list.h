#pragma once

#include <optional>

#include "lib/core/ber_coder.h"
#include "lib/x509/x509_extension.h"

// Lists whose elements are known by the value of their first component: extensions by their OID, revoked entries by
// their serial number. What is added goes in by the byte order of the keys; an imported list keeps its own order.

namespace tul::x509 {

/// What an absent list reads as.
const BERCoder& EmptyList();

/// The place of the first element with this key.
std::optional<size_t> FindKey(const BERCoder& list, const Blob& key);

/// The place of the first element whose key is not smaller; the list's size if there is none.
size_t FindPlace(const BERCoder& list, const Blob& key);

/// False if no element has this key.
bool RemoveKey(BERCoder& list, const Blob& key);

// These three give the empty extension where there is none.

X509Extension ExtensionAt(const BERCoder& list, size_t position);
X509Extension FindExtension(const BERCoder& list, const Blob& oid);
/// The first extension for an empty `previous`, else the one after it.
X509Extension NextExtension(const BERCoder& list, const X509Extension& previous);

/// Adds the extension in the order of the OIDs, or replaces the one with its OID. True if it went to the end.
bool PutExtension(BERCoder& list, const X509Extension& extension);

}  // namespace tul::x509
