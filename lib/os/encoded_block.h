#pragma once

#include "lib/core/blob.h"

namespace tul {

class IEMSAAlg;

/// Reads out a finalised encoder, for a card that takes a block as long as its modulus. The blocks of PKCS #1 v1.5 and
/// EMSA1 are shorter than that, and get zeros in front.
Blob ReadFullLengthBlock(IEMSAAlg& encoder);

}  // namespace tul
