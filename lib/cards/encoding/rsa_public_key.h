#pragma once

#include "lib/core/key.h"

namespace tul {

/// The software key for the unsigned numbers that a card has given. An empty exponent is 65537; an empty modulus is an
/// InvalidKeyException.
std::unique_ptr<IKey> MakeRSAPublicKey(const Blob& modulus, const Blob& exponent);

}  // namespace tul
