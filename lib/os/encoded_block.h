#pragma once

#include "lib/core/blob.h"

namespace tul {

class IEMSAAlg;

/// Reads out a finalised encoder, for a card that takes a block as long as its modulus. The blocks of PKCS #1 v1.5 and
/// EMSA1 are shorter than that, and get zeros in front.
Blob ReadFullLengthBlock(IEMSAAlg& encoder);

/// DER SEQUENCE { INTEGER n, INTEGER e } of the contents as a card gives them. They are kept as they are, a leading
/// zero or a missing sign octet included, because callers read them as unsigned numbers.
Blob EncodeRSAPublicKeySequence(const Blob& modulus, const Blob& exponent);

}  // namespace tul
