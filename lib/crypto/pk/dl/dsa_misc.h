#pragma once

#include "lib/math/integer.h"

namespace tul::pk {

/// What DSA shares with its relatives on elliptic curves, and with cards that answer with r and s.
struct DSAMisc {
    struct Signature {
        Integer r;
        Integer s;
    };

    /// The DER of SEQUENCE { INTEGER r, INTEGER s }.
    static Blob asnEncodeSignature(const Integer& r, const Integer& s);
    /// Tolerant: it takes any BER, reads both numbers as unsigned and ignores what follows them. Throws
    /// LogicalException for other tags.
    static Signature asnDecodeSignature(ByteView signature);

    struct Primes {
        Integer q;
        Integer p;
    };

    static constexpr size_t kSmallestPrimeSize = 512;
    static constexpr size_t kPrimeSizeStep = 64;

    /// FIPS 186-2, appendix 2.2: a prime q of 160 bits and a prime p of 512 + 64 * `sizeIndex`, with q dividing p - 1.
    static Primes genDSAPrimes(size_t sizeIndex);
};

}  // namespace tul::pk
