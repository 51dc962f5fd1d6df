/*
 * Makes the primes for DSA domains and converts signature pairs to and from DER. A random seed
 * gives q through FindQ, and then p through FindP, which goes on counting from the same seed. If
 * either finds no prime, genDSAPrimes starts again with a new seed.
 */
#include "lib/crypto/pk/dl/dsa_misc.h"

#include <optional>

#include "lib/core/random.h"
#include "lib/crypto/hash/sha1.h"
#include "lib/crypto/pk/key_format.h"

namespace tul::pk {
namespace {

constexpr size_t kSeedBits = 160;

/// SHA-1 of the number modulo 2^160.
Integer HashOf(const Integer& seed) {
    return Integer::FromOctetString(md::SHA1().Process(seed.GetOctetString(kSeedBits / 8)));
}

std::optional<Integer> FindQ(const Integer& seed) {
    constexpr unsigned kRounds = 18;
    Integer q = HashOf(seed);
    q ^= HashOf(seed + 1);
    // The top bit makes q exactly 160 bits long, and the lowest makes it odd.
    q.SetBit(kSeedBits - 1);
    q.SetBit(0);
    return q.IsProbablePrime(kRounds) ? std::optional(q) : std::nullopt;
}

// Larger random candidates need fewer rounds, because a random composite passes less often as its
// size grows. This does not hold for numbers chosen by someone else.
unsigned RoundsForP(size_t bits) {
    return bits < 550 ? 6 : bits < 650 ? 5 : bits < 850 ? 4 : bits < 1300 ? 3 : 2;
}

std::optional<Integer> FindP(const Integer& seed, const Integer& q, size_t bits) {
    constexpr int kCandidates = 4096;
    // FindQ has used the seed and the seed plus 1.
    Integer next = seed + 2;
    for (int counter = 0; counter < kCandidates; ++counter) {
        Integer x;
        // For 1024 bits this joins seven hashes, 1120 bits, which the next step cuts to size. The
        // count runs on between candidates, so each gets fresh hashes.
        for (size_t position = 0; position < bits; position += kSeedBits, ++next) x += HashOf(next) << position;
        x %= Integer::PowerOfTwo(bits);
        x.SetBit(bits - 1);
        // Makes p leave 1 when divided by 2q, so p is odd and q divides p - 1. With q = 11 and x =
        // 100: 100 - 12 + 1 = 89, and 88 = 8 * 11.
        const Integer p = x - x % (q << 1) + 1;
        // The subtraction can take p below its top bit, so the length is tested first, before the
        // costly prime test.
        if (p.BitLength() == bits && p.IsProbablePrime(RoundsForP(bits))) return p;
    }
    return std::nullopt;
}

}  // namespace

Blob DSAMisc::asnEncodeSignature(const Integer& r, const Integer& s) {
    return ber::Sequence(NumberElement(r), NumberElement(s)).Export();
}

DSAMisc::Signature DSAMisc::asnDecodeSignature(ByteView signature) {
    constexpr char kWhere[] = "DSAMisc::asnDecodeSignature";
    const BERCoder pair = BERCoder::Decode(signature);
    if (pair.getTag() != tag::Sequence) throw LogicalException("An ASN sequence expected.", kWhere);
    if (pair[0].getTag() != tag::Integer) throw LogicalException("1. Object: An ASN INTEGER expected.", kWhere);
    if (pair[1].getTag() != tag::Integer) throw LogicalException("2. Object: An ASN INTEGER expected.", kWhere);
    return {Integer::FromOctetString(pair[0].getValue()), Integer::FromOctetString(pair[1].getValue())};
}

DSAMisc::Primes DSAMisc::genDSAPrimes(size_t sizeIndex) {
    const auto generator = CreateAlgorithmRNG();
    while (true) {
        const Integer seed = Integer::FromOctetString(generator->RandomBytes(kSeedBits / 8));
        const std::optional<Integer> q = FindQ(seed);
        if (!q) continue;
        const std::optional<Integer> p = FindP(seed, *q, kSmallestPrimeSize + kPrimeSizeStep * sizeIndex);
        if (!p) continue;
        // FindP builds p so that this holds; the test guards against an arithmetic error.
        if (!((*p - 1) % *q).IsZero()) throw BadException("q does not divide p-1", "DSAMisc::genDSAPrimes");
        return {*q, *p};
    }
}

}  // namespace tul::pk
