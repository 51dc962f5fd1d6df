/*
 * Turns a finished digest into a number of at most `Bits()` bits.
 */
#include "lib/crypto/emsa/emsa1.h"

#include "lib/math/integer.h"

namespace tul {

void EMSA1::Finalize() {
    if (Bits() == 0) throw LogicalException("wrong size in bits.", Where("Finalize"));
    Blob digest = FinishDigest(GetHash());
    if (const size_t digestBits = 8 * digest.size(); digestBits > Bits()) {
        // Shifting the number also handles lengths that are no multiple of 8: 256 digest bits for
        // 163 are shifted by 93 and written in 21 bytes.
        digest = (Integer::FromOctetString(digest) >> (digestBits - Bits())).GetOctetString(EncodedLength());
    }
    SetOutput(std::move(digest));
}

bool EMSA1::Verify(const Blob& encoded, const Blob& received) const {
    return Integer::FromOctetString(encoded) == Integer::FromOctetString(received);
}

}  // namespace tul
