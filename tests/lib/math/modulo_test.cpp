/*
 * Checks arithmetic modulo m against OpenSSL: sums, products, powers, powers from the prime
 * factors, square roots and inverses. The moduli are the primes of the named curves plus random
 * and extreme numbers of many lengths, so that different multiplication methods are reached.
 * Residues belong to a ring made from their modulus, and operations on two residues require the
 * same ring. Small moduli serve where every residue can be tried or a result checked by hand.
 */
#include "lib/math/modulo.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "lib/math/ec/named_curves.h"
#include "lib/math/words/sparse_modulus.h"
#include "tests/lib/math/oracle.h"

namespace tul {
namespace {

using test::Oracle;

// A set, because curves and their aliases share primes and each is needed once.
std::set<Integer> CurvePrimes() {
    std::set<Integer> primes;
    for (const NamedCurve& row : NamedCurves()) {
        if (row.curve->type == FieldType::Prime) primes.emplace(row.curve->modulus, 16);
    }
    return primes;
}

// Odd and even moduli for every kind of Montgomery kernel, and the extremes of Barrett's constant.
std::set<Integer> Moduli() {
    std::set<Integer> moduli = CurvePrimes();
    test::Operands operands;
    for (const std::size_t bits : {2, 32, 64, 65, 160, 256, 384, 512, 1000, 1024, 2048, 3200}) {
        const Integer m = operands.Positive(bits);
        // One of m and m - 1 is even and the other odd, while 2^bits and 2^bits - 1 lie on the two
        // sides of a length border.
        moduli.insert({m, m - 1, Integer::PowerOfTwo(bits), Integer::PowerOfTwo(bits) - 1});
    }
    return moduli;
}

Modulo Residue(int value, int modulus) {
    return Modulo(CreateModuloRing(modulus), value);
}

TEST(Modulo, ComputesLikeOpenSsl) {
    test::Operands operands;
    for (const Integer& m : Moduli()) {
        SCOPED_TRACE(m.StringRepresentation(16));
        const ModuloRing ring = CreateModuloRing(m);
        for (int i = 0; i < 12; ++i) {
            // The first round uses m - 1 twice, the largest residue. Later x is up to three times
            // as long as m or negative, so making the residue has to reduce it.
            const Integer x = i == 0 ? m - 1 : operands.Signed(m.BitLength() * (1 + i % 3));
            const Integer y = i < 2 ? m - 1 : operands.Signed(m.BitLength());
            const Modulo a(ring, x), b(ring, y);
            ASSERT_EQ(a.GetValue(), Oracle(BN_nnmod, x, m));
            ASSERT_EQ((a + b).GetValue(), Oracle(BN_mod_add, x, y, m));
            ASSERT_EQ((a - b).GetValue(), Oracle(BN_mod_sub, x, y, m));
            ASSERT_EQ((a * b).GetValue(), Oracle(BN_mod_mul, x, y, m));
            ASSERT_TRUE((a + -a).IsZero());
            // Halving and Montgomery's method need 2 to be invertible, so even moduli stop here.
            if (!m.IsOdd()) continue;
            ASSERT_EQ(Modulo(a).Halve() <<= 1, a);
            // MulMod gives the Montgomery product, which is a * b divided by 2^(32 * words). The
            // shift on the next line multiplies that power back in, after which the plain product
            // must appear.
            const Integer product = Integer(a.GetValue()).MulMod(b.GetValue(), *ring);
            ASSERT_EQ(Modulo(ring, product) <<= 32 * m.WordCount(), a * b);
        }
    }
}

TEST(Modulo, RaisesToPowersLikeOpenSsl) {
    test::Operands operands;
    for (const Integer& m : Moduli()) {
        SCOPED_TRACE(m.StringRepresentation(16));
        const ModuloRing ring = CreateModuloRing(m);
        const Modulo a(ring, operands.Positive(m.BitLength())), b(ring, -2);
        // The table is set up with a 160-bit exponent but is also asked for powers up to 1100 bits
        // long, which must come out right too.
        const FixedBasePowers table(a, operands.Positive(160));
        const Integer f = operands.Positive(99);
        for (const Integer& e : {Integer(0), Integer(1), Integer(65537), Integer("0x500000005"), operands.Positive(160),
                                 operands.Positive(m.BitLength() > 1024 ? 260 : 1100)}) {
            const Integer power = Oracle(BN_mod_exp, a.GetValue(), e, m);
            ASSERT_EQ(a.Pow(e).GetValue(), power);
            ASSERT_EQ(table.Pow(e).GetValue(), power);
            ASSERT_EQ(Modulo(ring).SetPowerOfTwo(-e).GetValue(), Oracle(BN_mod_exp, 2, e, m));
            ASSERT_EQ(Modulo::SimultaneousPower(a, b, e, f).GetValue(),
                      Oracle(BN_mod_mul, power, Oracle(BN_mod_exp, b.GetValue(), f, m), m));
        }
    }
}

TEST(Modulo, GetsTheSamePowersFromTheChineseRemainderTheorem) {
    // All of a small ring, with the multiples of p and q and with exponents that are multiples of p - 1.
    const ModuloRing small = CreateModuloRing(11, 13);
    // 11 * 6 = 66 = 5 * 13 + 1.
    EXPECT_EQ(small->GetpInversModq(), 6);
    EXPECT_EQ(small->GetPhi(), 120);
    for (int x = 0; x < 143; ++x) {
        // Exponents may be reduced modulo p - 1 = 10 and q - 1 = 12, and then 10, 12 and 120 can
        // turn into 0. For a multiple of p the power must still be 0 modulo p, where an exponent
        // of 0 would give 1.
        for (const int e : {0, 1, 7, 10, 12, 120}) {
            ASSERT_EQ(Modulo(small, x).Pow(e).GetValue(), Oracle(BN_mod_exp, x, e, 143)) << x << "^" << e;
        }
    }
    EXPECT_TRUE((Modulo(small, 2).Pow(-7) * 128).EqualsInt(1));

    const Integer p = Integer::PowerOfTwo(1279) - 1, q = Integer::PowerOfTwo(607) - 1;
    test::Operands operands;
    const Integer x = operands.Positive(1880), e = operands.Positive(1880);
    // The two primes differ much in length, so both orders are tried: once the first factor is the
    // longer one and once the shorter.
    EXPECT_EQ(Modulo(CreateModuloRing(p, q), x).Pow(e).GetValue(), Oracle(BN_mod_exp, x, e, p * q));
    EXPECT_EQ(Modulo(CreateModuloRing(q, p), x).Pow(e).GetValue(), Oracle(BN_mod_exp, x, e, p * q));
}

TEST(Modulo, TakesTheSmallerSquareRoot) {
    test::Operands operands;
    std::set<Integer> primes = CurvePrimes();  // P-224 is 1 and secp224k1 is 5 modulo 8.
    // These are 7, 5, 1 and 1 modulo 8. For 65537, p - 1 = 2^16 is a pure power of two, which
    // gives the longest search for a root by the general method at that size.
    primes.insert({7, 13, 17, 65537});
    for (const Integer& p : primes) {
        const ModuloRing ring = CreateModuloRing(p);
        for (int i = 0; i < 8; ++i) {
            const Modulo x(ring, operands.Positive(p.BitLength()));
            // A square has the roots x and -x; the smaller residue is the one to return.
            ASSERT_EQ((x * x).SetSquareRoot().GetValue(), std::min(x.GetValue(), (-x).GetValue()));
        }
    }
    // The squares modulo 7 are 0, 1, 2 and 4.
    EXPECT_FAILURE(Residue(3, 7).SetSquareRoot(), "Bad: No square root exist @ Modulo::SetSquareRoot");
}

TEST(Modulo, NeverGivesAFalseRootForACompositeModulus) {
    for (const int m : {8, 9, 15, 21, 33, 65}) {
        for (int value = 0; value < m; value += m == 9 ? 4 : 1) {
            Modulo root = Residue(value, m);
            // Refusing is a valid answer for a composite modulus, even if a root exists. A root
            // that is returned, however, must square to the value.
            if (test::ErrorOf<BadException>([&] { root.SetSquareRoot(); }) != "no error") continue;
            EXPECT_TRUE(root.Square().EqualsInt(value)) << value << " mod " << m;
        }
    }
}

TEST(Modulo, RefusesWhatHasNoAnswer) {
    // 3 + 9 = 12 is 1 modulo 11, and so is -10: the comparison reduces its argument.
    EXPECT_TRUE((Residue(3, 11) + Residue(9, 11)).EqualsInt(-10));
    EXPECT_EQ(Residue(3, 7).Pow(-1), Residue(5, 7));
    EXPECT_NE(Residue(3, 7), Residue(3, 11));

    EXPECT_FAILURE(CreateModuloRing(0), "OutOfRange: invalid modulus @ ModuloRingImpl::ModuloRingImpl");
    // With equal primes the inverse of p modulo q, which the ring needs to join its two halves,
    // does not exist.
    EXPECT_FAILURE(CreateModuloRing(7, 7), "Bad: not invertible @ Integer::SetInverseMod");
    // 143 is 11 * 13, but the ring was made from the product alone and does not know the factors.
    EXPECT_FAILURE(CreateModuloRing(143)->GetPhi(), "Bad: no RSA-ring @ ModuloRingImpl::GetPhi");
    EXPECT_FAILURE(Residue(3, 11) - Residue(3, 13), "Bad: different rings @ Modulo::operator-=");
    EXPECT_FAILURE(Residue(0, 7).Pow(-1), "OutOfRange: zero is not invertible @ Modulo::SetInverse");
    EXPECT_FAILURE(Residue(4, 10).SetInverse(), "Bad: not invertible @ Integer::SetInverseMod");
    // Both inverses fail for a common factor, 2 in the first case and 3 here. The odd modulus
    // reports it from another function than the even one.
    EXPECT_FAILURE(Residue(6, 9).SetInverse(), "Bad: not invertible @ Modulo::SetInverse");
    EXPECT_FAILURE(Modulo::SimultaneousPower(Residue(2, 7), Residue(3, 7), 1, -1),
                   "Bad: negative Exponent @ Modulo SimultaneousPower");
    // A product of powers is taken in one ring; rings of equal moduli are one.
    EXPECT_EQ(Modulo::SimultaneousPower(Residue(2, 7), Residue(3, 7), 2, 1), Residue(5, 7));
    // Odd and even moduli, each pair in both orders, so that the refusal does not depend on which
    // ring comes first or is larger.
    for (const auto& [m, n] : {std::pair{7, 11}, std::pair{11, 7}, std::pair{10, 12}, std::pair{12, 10}}) {
        EXPECT_FAILURE(Modulo::SimultaneousPower(Residue(2, m), Residue(3, n), 2, 1),
                       "Bad: different rings @ Modulo::operator*=")
            << m << ", " << n;
    }
    // A residue made without arguments has no ring to calculate in.
    EXPECT_THROW(Modulo().Pow(2), NullPointerException);
}

// A mistyped sparse form would change no result, only the speed.
TEST(SparseModulus, CoversEveryCurvePrimeFrom128BitsUp) {
    for (const Integer& p : CurvePrimes()) {
        // The comparison works both ways: primes of 128 bits or more must have a sparse form, and
        // the shorter ones must have none.
        EXPECT_EQ(words::FindSparseKernels(p.GetLimbs()).has_value(), p.BitLength() >= 128)
            << p.StringRepresentation(16);
    }
}

}  // namespace
}  // namespace tul
