#include "lib/cards/encoding/digest_info.h"

#include "lib/core/exceptions.h"
#include "lib/crypto/emsa/hash_identifiers.h"

namespace tul {

Blob HashNameToOID(std::string_view hashName) {
    try {
        return HashOID(hashName, "HashNameToOID");
    } catch (const LogicalException&) {
        // A name that no hash has has no identifier; no card is asked.
        return {};
    }
}

Blob MakeDigestInfo(std::string_view hashName, const Blob& hash) {
    const Blob oid = HashNameToOID(hashName);
    if (oid.empty()) return {};
    return ber::Sequence(HashAlgorithmIdentifier(oid), ber::OctetString(hash)).Export();
}

}  // namespace tul
