/*
 * Pads the unhashed input with zeros on the left to the modulus length.
 */
#include "lib/crypto/emsa/raw_emsa.h"

#include "lib/crypto/emsa/dummy_hash.h"

namespace tul {

RawEMSA::RawEMSA() : HashedEncoding("RawEMSA") {
    SetHash(tulnew<DummyHash>());
}

void RawEMSA::Finalize() {
    const Blob number = FinishDigest(GetHash());
    // Checked first, since the unsigned subtraction below would wrap.
    if (number.size() > EncodedLength()) throw LogicalException("message too long", Where("Finalize"));
    SetOutput(Blob(EncodedLength() - number.size()) + number);
}

}  // namespace tul
