#pragma once

#include "lib/core/blob.h"

namespace tul {

/// An RSA private key as cards import it. Numbers are unsigned and big-endian.
struct RSAKeyParts {
    Blob primeP;  ///< lenP bytes
    Blob primeQ;  ///< lenQ bytes
    Blob dP;      ///< lenP bytes
    Blob dQ;      ///< lenQ bytes
    Blob qInv;    ///< lenP bytes
    /// Above 1024 bits, lenP + lenQ bytes. Up to that in two's complement, so a modulus of 1024 bits has a 00 in front.
    Blob modulus;
    Blob publicExponent;
    size_t modulusBits = 0;
    size_t lenP = 0;
    size_t lenQ = 0;

    /// Without the 00 in front.
    Blob UnsignedModulus() const { return modulus.slice(modulus.front() == 0x00 ? 1 : 0); }
};

/// The parts of the key with these primes and this private exponent. A public exponent is kept as it is given; without
/// one it is the inverse of d modulo lcm(p - 1, q - 1). Throws if the numbers are no key.
RSAKeyParts ComputeRSACRTParams(const Blob& primeP, const Blob& primeQ, const Blob& privateExponent,
                                const Blob& publicExponent = {});

}  // namespace tul
