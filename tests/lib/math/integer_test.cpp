/*
 * Checks signed integers of arbitrary length against OpenSSL over many sizes, and pins the edge
 * cases by hand. One helper draws random signed pairs for every combination of sizes and passes
 * them to a check, which compares a result with OpenSSL's or with an identity that must hold. The
 * remaining tests fix what OpenSSL does not decide: rounding, the single zero, aliased operands,
 * text and byte forms, and the exact error texts.
 */
#include "lib/math/integer.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <cstdint>
#include <limits>

#include "tests/lib/math/oracle.h"

namespace tul {
namespace {

using test::Bignum;
using test::Oracle;

// Around the borders of words, of limbs and of each level of Karatsuba's method.
constexpr std::size_t kSizes[] = {1, 31, 33, 64, 65, 128, 191, 521, 1024, 3008, 3072, 3137, 6200, 16384};

// Runs the check eight times for each ordered pair of sizes up to maxBits. A limit of 16384 gives
// 14 * 14 * 8 = 1568 calls, one of 1024 gives 9 * 9 * 8 = 648.
template <class Check>
void ForPairs(std::size_t maxBits, Check check) {
    test::Operands operands;
    for (const std::size_t xBits : kSizes) {
        for (const std::size_t yBits : kSizes) {
            if (xBits > maxBits || yBits > maxBits) continue;
            for (int i = 0; i < 8; ++i) {
                // Drawn in a statement of its own: the order in which arguments are evaluated is
                // unspecified, and two draws inside one call could swap.
                const Integer x = operands.Signed(xBits);
                check(x, operands.Signed(yBits));
            }
        }
    }
}

TEST(Integer, AddsMultipliesComparesAndShiftsLikeOpenSsl) {
    ForPairs(16384, [](const Integer& x, const Integer& y) {
        const Bignum r;
        // The comma operator runs the OpenSSL call first, which fills r, and then yields r's value
        // for the comparison.
        ASSERT_EQ(x + y, (BN_add(r, Bignum(x), Bignum(y)), r.Value()));
        ASSERT_EQ(x - y, (BN_sub(r, Bignum(x), Bignum(y)), r.Value()));
        ASSERT_EQ(x * y, Oracle(BN_mul, x, y));
        ASSERT_EQ(x.Squared(), Oracle(BN_sqr, x));
        ASSERT_EQ(x <=> y, BN_cmp(Bignum(x), Bignum(y)) <=> 0);
        const int shift = static_cast<int>(y.BitLength());
        ASSERT_EQ(x << shift, (BN_lshift(r, Bignum(x), shift), r.Value()));
        // OpenSSL shifts the magnitude, so a right shift rounds toward zero: -1 >> 1 is 0.
        // Division rounds down instead, so a shift cannot stand in for it on negative numbers.
        ASSERT_EQ(x >> shift, (BN_rshift(r, Bignum(x), shift), r.Value()));
    });
}

TEST(Integer, DividesTowardMinusInfinity) {
    ForPairs(16384, [](const Integer& x, const Integer& y) {
        const Integer positive = Oracle(BN_nnmod, x, y);
        // OpenSSL's remainder is never negative, whereas ours takes the sign of the divisor. For 5
        // and -3 OpenSSL gives 2, and 2 - 3 = -1 fits the quotient -2: (-2) * (-3) - 1 = 5.
        const Integer remainder = y.IsNegative() && !positive.IsZero() ? positive + y : positive;
        ASSERT_EQ(x % y, remainder);
        ASSERT_EQ(Oracle(BN_mul, x / y, y) + remainder, x);
        // The largest remainder makes the estimates of the quotient's limbs as bad as they get.
        const auto division = Integer::Divide(x.Abs() * y.Abs() - 1, y.Abs());
        ASSERT_EQ(division.quotient, x.Abs() - 1);
        ASSERT_EQ(division.remainder, y.Abs() - 1);
    });
    // The smallest 32-bit value has no positive counterpart of its own type, so a division that
    // negates it as an int would overflow.
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(Integer(-7) % 2, 1);
    EXPECT_EQ(Integer(5) % kMin, 5 + kMin);
    EXPECT_EQ(Integer(0) / -5, 0);
    EXPECT_FAILURE(Integer(1) / 0, "Bad: division by zero @ Integer::operator /=");
    EXPECT_FAILURE(Integer(1) % 0, "Bad: division by zero @ Integer::operator%=");
    EXPECT_FAILURE(Integer::Divide(1, 0), "Bad: division by zero @ Integer::Divide");
}

TEST(Integer, TakesItselfAsAnOperandAndHasOneZero) {
    const Integer start("-0xffffffffffffffffffffffffffffffff");
    Integer x = start;
    // An alias of x, so in the lines below the operand changes while the result is being written.
    const Integer& same = x;
    EXPECT_EQ(x += same, start * 2);
    EXPECT_EQ(x *= same, start * start * 4);
    EXPECT_EQ(x /= same, 1);
    x = start;
    EXPECT_EQ((x -= same).Sign(), 0);
    // Zero reached by subtraction and a negated zero must be the same value, with sign 0.
    EXPECT_EQ(x, -Integer());
    x.SetBit(70);
    EXPECT_EQ(x, Integer(1) << 70);
    // Shifting -1 down to zero must drop the sign as well, or the |= would refuse a negative
    // operand.
    EXPECT_EQ((Integer(-1) >> 1) |= 3, 3);
    EXPECT_EQ(++Integer(-1), 0);
    EXPECT_EQ(--Integer(0), -1);
}

TEST(Integer, CombinesTheBitsOfNumbersThatAreNotNegative) {
    const Integer wide("0xc0000000000000000c");
    // The result is shorter than the first operand: 0xc & 0xa = 8, and all the higher bits vanish.
    EXPECT_EQ(wide & 10, 8);
    EXPECT_EQ(Integer(3) |= wide, wide + 3);
    // The last bit of the first number is 0, so adding 1 changes just that bit. Everything above
    // cancels and the result must shrink to 1.
    EXPECT_EQ(Integer(wide) ^= wide + 1, 1);
    EXPECT_FAILURE(Integer(-1) & 1, "OutOfRange: Sign or value.Sign is -1 @ Integer::operator&=");
    EXPECT_FAILURE(Integer(1) |= -1, "OutOfRange: Sign or value.Sign is -1 @ Integer::operator|=");
    EXPECT_FAILURE(Integer(1) ^= -1, "OutOfRange: Sign or value.Sign is -1 @ Integer::operator^=");
}

TEST(Integer, CountsInWordsOf32Bits) {
    const Integer x("0x500000000ffffffff");
    EXPECT_EQ(x.WordCount(), 3u);
    // The number is 5 * 2^64 + 0xffffffff. Index 3 lies past its end and reads as 0 instead of
    // failing.
    const std::uint32_t words[] = {0xFFFFFFFF, 0, 5, 0};
    // A zero word inside the number counts as one bit long, one past the end as 0 bits.
    const std::size_t lengths[] = {32, 1, 3, 0};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(x.GetWord(i), words[i]);
        EXPECT_EQ(x.BitLengthOfWord(i), lengths[i]);
    }
    EXPECT_EQ(Integer().BitLength(), 1u);
    EXPECT_EQ(Integer().BitLengthOfWord(0), 1u);
    EXPECT_EQ(Integer(std::numeric_limits<std::uint64_t>::max()), Integer("18446744073709551615"));
    EXPECT_EQ(Integer(std::numeric_limits<std::int64_t>::min()), Integer("-0x8000000000000000"));
}

TEST(IntegerText, AgreesWithOpenSslAndReadsBackInEveryBase) {
    test::Operands operands;
    for (const std::size_t bits : kSizes) {
        const Integer x = operands.Signed(bits);
        char* decimal = BN_bn2dec(Bignum(x));
        EXPECT_EQ(x.StringRepresentation(), decimal);
        // The string belongs to OpenSSL's allocator and is needed until the comparison above is
        // done.
        OPENSSL_free(decimal);
        for (const int base : {2, 3, 4, 5, 6, 7, 8, 9, 10, 16})
            EXPECT_EQ(Integer(x.StringRepresentation(base), base), x);
    }
}

TEST(IntegerText, KnowsSignsAndThePrefix) {
    const std::tuple<int, int, const char*> written[] = {{165, 2, "10100101"}, {165, 4, "2211"},    {165, 8, "245"},
                                                         {-5, 3, "-12"},       {-255, 16, "-0xff"}, {0, 16, "0x0"},
                                                         {0, 10, "0"},         {0, 2, "0"}};
    for (const auto& [value, base, text] : written) EXPECT_EQ(Integer(value).StringRepresentation(base), text);
    // The prefix 0x wins over the base passed in: the text is read as hexadecimal although 7 was
    // asked for.
    EXPECT_EQ(Integer("-0x1F", 7), -31);
    EXPECT_EQ(Integer("+00017"), 17);
    EXPECT_EQ(Integer("-0").Sign(), 0);

    EXPECT_FAILURE(Integer(""), "Bad: empty string @ Integer::SetStringRepresentation()");
    EXPECT_FAILURE(Integer("0X1F", 16), "Bad: unexpected character @ Integer::SetStringRepresentation(16)");
    // The prefix is taken after a minus sign but not after a plus: here the text stays decimal and
    // fails at the x.
    EXPECT_FAILURE(Integer("+0x1"), "Bad: unexpected character @ Integer::SetStringRepresentation(10)");
    EXPECT_FAILURE(Integer("3", 3), "Bad: unexpected character @ Integer::SetStringRepresentation()");
    // The digit equal to the base is the smallest one that is not allowed. For these bases the
    // message names the base, for base 3 it does not.
    for (const int base : {2, 4, 8}) {
        EXPECT_FAILURE(Integer(std::to_string(base), base),
                       "Bad: unexpected character @ Integer::SetStringRepresentation(" + std::to_string(base) + ")");
    }
    EXPECT_FAILURE(Integer("1", 12), "Logical: invalid or not supported IOBasis @ Integer::SetStringRepresentation");
    EXPECT_FAILURE(Integer().StringRepresentation(1),
                   "Logical: invalid or not supported IOBasis @ Integer::StringRepresentation");
}

TEST(IntegerBytes, AreTwosComplementOrAnUnsignedMagnitude) {
    // The top bit is the sign, so 128 needs a zero byte in front: 80 alone would be negative.
    const std::pair<int, const char*> cases[] = {{0, "00"},    {127, "7f"},    {128, "0080"},  {-1, "ff"},
                                                 {-127, "81"}, {-128, "ff80"}, {-129, "ff7f"}, {-256, "ff00"}};
    for (const auto& [value, hex] : cases) {
        EXPECT_EQ(Integer(value).Export(), hex2blob(hex));
        EXPECT_EQ(Integer::FromTwosComplement(hex2blob(hex)), value);
        // A longer export is filled with copies of the sign, so negative values read back
        // unchanged from 17 bytes.
        EXPECT_EQ(Integer::FromTwosComplement(Integer(value).Export(17)), value);
    }
    EXPECT_EQ(Integer::FromOctetString(hex2blob("00ff0102030405060708")), Integer("0xff0102030405060708"));
    // An octet string holds the magnitude: the minus sign is lost.
    EXPECT_EQ(Integer(-256).GetOctetString(4), hex2blob("00000100"));
    // Too short a length keeps the low bytes and drops the rest without an error, unlike Export,
    // which refuses 65536 in two bytes.
    EXPECT_EQ(Integer(0x1234).GetOctetString(1), hex2blob("34"));

    EXPECT_FAILURE(Integer(65536).Export(2), "OutOfRange: Integer too long @ Integer::Export");
    EXPECT_FAILURE(Integer().Import(Blob()), "OutOfRange: Blob is empty @ Integer::Import");
    EXPECT_FAILURE(Integer().SetOctetString(Blob()), "OutOfRange: Blob is empty @ Integer::SetOctetString");
}

TEST(NumberTheory, AgreesWithOpenSsl) {
    ForPairs(1024, [](const Integer& x, const Integer& y) {
        const Integer gcd = Oracle(BN_gcd, x, y);
        Integer u, v;
        ASSERT_EQ(Integer().SetGCD(x, y), gcd);
        ASSERT_EQ(Integer().SetExtendedGCD(x, y, u, v), gcd);
        // The factors of an extended gcd are not unique, so the identity is checked and not the
        // values of u and v.
        ASSERT_EQ(u * x + v * y, gcd);

        // Adding 1 to the magnitude makes the modulus positive whatever the sign of y.
        const Integer m = y.Abs() + 1;
        if (Oracle(BN_gcd, x, m).IsOne()) {
            ASSERT_EQ(x.InverseMod(m), Oracle(BN_mod_inverse, x, m));
        } else {
            ASSERT_EQ(test::ErrorOf([&] { x.InverseMod(m); }), "not invertible");
        }
        ASSERT_EQ(KroneckerJacobiSymbol(x.Abs(), m), BN_kronecker(Bignum(x.Abs()), Bignum(m), test::BignumContext()));
        ASSERT_EQ(x.Squared().SquareRoot(), x.Abs());
        // The root is rounded down: for x = 5 the root of 24 is 4.
        ASSERT_EQ((x.Squared() - 1).SquareRoot(), x.Abs() - 1);
    });
}

TEST(NumberTheory, HandlesDegenerateOperands) {
    Integer u, v;
    EXPECT_EQ(Integer().SetGCD(0, -5), 5);
    EXPECT_EQ(Integer().SetExtendedGCD(240, 46, u, v), 2);
    // 14 * 240 - 73 * 46 = 3360 - 3358 = 2.
    EXPECT_EQ(std::pair(u, v), std::pair(Integer(14), Integer(-73)));
    EXPECT_EQ(Integer().SetExtendedGCD(0, -4, u, v), 4);
    EXPECT_EQ(std::pair(u, v), std::pair(Integer(0), Integer(-1)));
    EXPECT_EQ(Integer().SetHalfExtendedGCD(7, -3, v), 1);
    // The half version returns just the factor of the second operand: 2 * (-3) = 1 - 7, which is 1
    // modulo 7.
    EXPECT_EQ(v, 2);
    // Modulo 1 there is a single residue, so 0 counts as the inverse.
    EXPECT_EQ(Integer(5).InverseMod(1), 0);
    EXPECT_EQ(KroneckerJacobiSymbol(1, 0), 1);

    EXPECT_FAILURE(Integer(0).InverseMod(7), "OutOfRange: zero is not invertible @ Integer::SetInverseMod");
    // Both arguments are bad here; the expected text shows that the number is tested before the
    // modulus.
    EXPECT_FAILURE(Integer(0).InverseMod(0), "OutOfRange: zero is not invertible @ Integer::SetInverseMod");
    EXPECT_FAILURE(Integer(3).InverseMod(-7), "OutOfRange: invalid modulus @ Integer::SetInverseMod");
    EXPECT_FAILURE(Integer(14).InverseMod(7), "Bad: not invertible @ Integer::SetInverseMod");
    EXPECT_FAILURE(Integer(-1).SquareRoot(), "Bad: Square Root: negative argument @ Integer::SetSquareRoot");
}

}  // namespace
}  // namespace tul
