/*
 * Draws random numbers below a bound, tests numbers for primality and searches for the next prime.
 * The test and the search both try small primes first, which costs far less than a Miller-Rabin
 * round. The search keeps its candidate's residues in a Sieve, and the two must advance together
 * in steps of two.
 */
#include "lib/math/primes.h"

#include <algorithm>
#include <array>

#include "lib/core/algorithm.h"
#include "lib/core/exceptions.h"
#include "lib/core/random.h"
#include "lib/math/modulo.h"
#include "lib/math/words/words.h"

namespace tul {
namespace {

// The first 2000 odd primes.
constexpr auto kSmallPrimes = [] {
    constexpr std::size_t kLargest = 17393;
    std::array<std::uint16_t, 2000> primes{};
    std::array<bool, kLargest + 1> composite{};
    std::size_t count = 0;
    for (std::size_t n = 3; n <= kLargest; n += 2) {
        if (composite[n]) continue;
        primes[count++] = static_cast<std::uint16_t>(n);
        // Smaller odd multiples have a smaller prime factor and are marked already; the step of 2
        // * n skips the even ones, which the outer loop does not visit.
        for (std::size_t multiple = n * n; multiple <= kLargest; multiple += 2 * n) composite[multiple] = true;
    }
    return primes;
}();
static_assert(kSmallPrimes.back() == 17393);

// The dearer a Miller-Rabin round is, the more trial divisions pay.
std::span<const std::uint16_t> TrialDivisors(std::size_t bitLength) {
    return std::span(kSmallPrimes).first(bitLength <= 512 ? 250 : bitLength <= 1024 ? 800 : kSmallPrimes.size());
}

// Follows an odd candidate in steps of two through its residues modulo the small primes, without dividing it again.
class Sieve {
public:
    Sieve(const Integer& start, std::span<const std::uint16_t> primes) : primes_(primes) {
        residues_.reserve(primes.size());
        for (const Limb prime : primes) residues_.push_back(words::RemainderByWord(start.GetLimbs(), prime));
    }

    bool HasSmallFactor() const { return std::find(residues_.begin(), residues_.end(), 0) != residues_.end(); }

    void Step() {
        for (std::size_t i = 0; i < primes_.size(); ++i) {
            residues_[i] += 2;
            // One subtraction is enough, since a residue is at most p - 1 and p at least 3. For p
            // = 7, the residue 5 becomes 7 and then 0.
            if (residues_[i] >= primes_[i]) residues_[i] -= primes_[i];
        }
    }

private:
    std::span<const std::uint16_t> primes_;
    Limbs residues_;  ///< They give the candidate away, so they are wiped like it.
};

bool IsAmong(const Integer& n, std::span<const std::uint16_t> primes) {
    return n.WordCount() == 1 && std::binary_search(primes.begin(), primes.end(), n.GetWord(0));
}

// For n - 1 = 2^twos * d and y = base^d: whether y is 1 or reaches -1 in fewer than `twos` squarings.
bool PassesRound(Modulo y, std::size_t twos, const Integer& minusOne) {
    if (y.GetValue().IsOne()) return true;
    // For n = 13, n - 1 = 2^2 * 3 and base 2 gives 8, whose square 64 is 12, or -1, so the round
    // passes. For n = 9 the values 2, 4, 7 do not reach 8, and it fails.
    for (std::size_t i = 1; i < twos && y.GetValue() != minusOne; ++i) y.Square();
    return y.GetValue() == minusOne;
}

}  // namespace

Integer RandomBelow(const Integer& bound, IAlgorithm& generator, unsigned k) {
    if (bound.IsZero()) return {};
    // Each increment of k doubles the number of random bits, which evens out the remainders. For
    // bound 5, k = 0 draws 3 bits, and 0 to 2 come up twice as often as 3 and 4; k = 1 draws 6
    // bits, and the remainders occur 13 or 12 times in 64.
    const std::size_t bits = bound.BitLength() << k;
    Blob bytes((bits + 7) / 8);
    if (generator.Read(bytes.data(), bytes.size()) != bytes.size()) {
        throw BadException("not enough random bytes", "RandomBelow");
    }
    bytes[0] &= 0xFF >> (8 * bytes.size() - bits);
    return Integer::FromOctetString(bytes) % bound;
}

Integer RandomBelow(const Integer& bound, unsigned k) {
    return RandomBelow(bound, *CreateKeyRNG(), k);
}

bool MillerRabinTest(const Integer& n, unsigned rounds) {
    const ModuloRing ring = CreateModuloRing(n);
    const Integer minusOne = n - 1;
    const std::size_t twos = minusOne.TrailingZeroBits();
    const Integer d = minusOne >> twos;
    if (!PassesRound(Modulo(ring).SetPowerOfTwo(d), twos, minusOne)) return false;

    const auto generator = CreateAlgorithmRNG();
    for (unsigned round = 0; round < rounds; ++round) {
        // For n above 3 the bases run from 2 to n - 2, because 1 and n - 1 would pass for any odd
        // n.
        const Modulo base(ring, RandomBelow(n - 3, *generator, 0) + 2);
        if (!PassesRound(base.Pow(d), twos, minusOne)) return false;
    }
    return true;
}

unsigned MillerRabinRounds(std::size_t bitLength) {
    // The longest numbers that take 34, 33, ... 3 rounds.
    static constexpr std::size_t kLimits[] = {160, 163, 166, 169, 173, 177, 181, 185, 190,  195, 201,
                                              208, 215, 222, 231, 241, 252, 264, 278, 294,  313, 334,
                                              360, 392, 430, 479, 542, 626, 746, 926, 1232, 1853};
    // For 1024 bits the first limit not below is 1232; with 1853 that leaves two limits, hence 4
    // rounds. Beyond 1853 bits the count stays at 2.
    return 2 + static_cast<unsigned>(std::end(kLimits) - std::lower_bound(kLimits, std::end(kLimits), bitLength));
}

bool Integer::IsProbablePrime(unsigned rounds) const {
    if (*this <= 2 || !IsOdd()) return *this == 2;
    for (const Limb prime : TrialDivisors(BitLength())) {
        // A small prime divides itself too, so only a different number is composite here.
        if (words::RemainderByWord(limbs_, prime) == 0) return *this == prime;
    }
    return MillerRabinTest(*this, rounds);
}

bool Integer::NextProbablePrime(unsigned rounds) {
    const Integer two = 2;
    if (*this <= two) {
        *this = two;
        return true;
    }
    SetBit(0);

    const std::size_t bits = BitLength();
    const std::size_t maxSteps = bits * 100 / 144 * 10;  // Twenty times the mean distance between primes.
    if (rounds == 0) rounds = MillerRabinRounds(bits);

    const auto primes = TrialDivisors(bits - 1);
    Sieve sieve(*this, primes);
    for (std::size_t step = 0; step <= maxSteps; ++step) {
        // A residue of zero also appears when the candidate is itself one of the small primes, so
        // IsAmong decides that case.
        if (sieve.HasSmallFactor() ? IsAmong(*this, primes) : MillerRabinTest(*this, rounds)) return true;
        *this += two;
        sieve.Step();
    }
    // The number is now two past the last candidate tested, so it must not be taken for a prime.
    return false;
}

}  // namespace tul
