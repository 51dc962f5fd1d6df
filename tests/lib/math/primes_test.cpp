/*
 * Compares the library's prime tests and searches with OpenSSL's, then checks their limits: a
 * composite that passes a weak test, a search that gives up, the number of rounds and the bytes
 * drawn below a bound. The fixture keeps OpenSSL's generator installed while a test runs. The last
 * two groups need no such fixture, as one is a plain table and the other brings its own source of
 * bytes.
 */
#include "lib/math/primes.h"

#include <gtest/gtest.h>

#include "tests/lib/math/oracle.h"

namespace tul {
namespace {

class Primes : public testing::Test {
    test::OracleGenerators generators_;
};

bool IsPrime(const Integer& n) {
    return BN_check_prime(test::Bignum(n), test::BignumContext(), nullptr) == 1;
}

// A prime n comes back unchanged, which is also what NextProbablePrime is held to below.
Integer NextPrime(Integer n) {
    while (!IsPrime(n)) ++n;
    return n;
}

TEST_F(Primes, AreThoseOfOpenSsl) {
    // Across the end of the trial divisors, and across the square of the first prime that is not among them.
    for (const int start : {-5, 1500, 1601 * 1601 - 100}) {
        for (Integer n = start; n < start + 200; ++n) {
            ASSERT_EQ(n.IsProbablePrime(10), IsPrime(n)) << n.StringRepresentation();
            Integer next = n;
            ASSERT_TRUE(next.NextProbablePrime());
            ASSERT_EQ(next, NextPrime(n));
        }
    }
    test::Operands operands;
    for (const std::size_t bits : {64, 160, 514, 1030}) {
        const Integer start = operands.Positive(bits);
        Integer next = start;
        ASSERT_TRUE(next.NextProbablePrime());
        EXPECT_EQ(next, NextPrime(start));
        EXPECT_TRUE(next.IsProbablePrime(3));
    }
}

TEST_F(Primes, NeedMoreThanBaseTwo) {
    const Integer strongPseudoprime("3825123056546413051");  // 149491 * 747451 * 34233211
    EXPECT_TRUE(MillerRabinTest(strongPseudoprime, 0));
    EXPECT_FALSE(strongPseudoprime.IsProbablePrime(40));
}

TEST_F(Primes, AreSoughtOnlySoFar) {
    // The next 1131 numbers are composite, and a search at 51 bits takes 350 steps.
    const Integer gap("1693182318746373");
    Integer candidate = gap;
    EXPECT_FALSE(candidate.NextProbablePrime());
    // A failed search still moves its candidate: it stops 702 above the start, well inside the
    // gap.
    EXPECT_EQ(candidate, gap + 2 * 351);
}

TEST(MillerRabinRounds, FallWithTheLength) {
    // The pairs 160 and 161, and 1853 and 1854, stand on the two sides of a step in the table.
    const std::pair<std::size_t, unsigned> cases[] = {{1, 34}, {160, 34}, {161, 33}, {1024, 4}, {1853, 3}, {1854, 2}};
    for (const auto& [bits, rounds] : cases) EXPECT_EQ(MillerRabinRounds(bits), rounds);
}

// Hands out FF bytes up to a set budget and then reads short, so a test sees both how many bytes
// were taken and how surplus bits are masked.
struct AllOnes : IAlgorithm {
    size_t Read(uint8_t* out, size_t count) override {
        count = std::min(count, available);
        std::fill_n(out, count, 0xFF);
        available -= count;
        return count;
    }
    void Write(ByteView) override {}
    void Finalize() override {}
    size_t GetAvailableSize() const override { return available; }
    AlgorithmStatus GetStatus() const override { return AlgorithmStatus::Open; }

    size_t available = 0;
};

TEST(RandomBelow, DrawsExactlyTheBitsOfItsBound) {
    const struct {
        int bound;
        unsigned k;
        size_t bytes;
        // The draw has k + 1 times the bits of the bound. 300 has 9 bits, so k = 1 takes 18 bits
        // from 3 bytes, and 0x3FFFF % 300 is 243.
        int value;
    } cases[] = {{0, 1, 0, 0}, {250, 0, 1, 0xFF % 250}, {300, 0, 2, 0x1FF % 300}, {300, 1, 3, 0x3FFFF % 300}};
    AllOnes generator;
    for (const auto& c : cases) {
        generator.available = c.bytes;
        EXPECT_EQ(RandomBelow(c.bound, generator, c.k), c.value);
        EXPECT_EQ(generator.available, 0u);
    }
    // The last case has used up the budget, so this read gets nothing.
    EXPECT_FAILURE(RandomBelow(300, generator, 0), "Bad: not enough random bytes @ RandomBelow");
}

}  // namespace
}  // namespace tul
