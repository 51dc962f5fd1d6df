/*
 * Compares GF2 arithmetic with OpenSSL's BN_GF2m functions over fields of many shapes, then checks
 * limits, error texts and a modulus that is not irreducible. Element turns an Integer into a field
 * element by way of its octets, and Oracle computes the expected result from the same numbers.
 */
#include "lib/math/ec/binary_field.h"

#include <gtest/gtest.h>

#include "tests/lib/math/oracle.h"

namespace tul {
namespace {

using test::Oracle;

// Wraps a new copy of the field each time, so operands match only because fields are compared by
// value, not by address.
GF2 Element(const GF2FieldImpl& field, const Integer& value) {
    GF2 element(std::make_shared<const GF2FieldImpl>(field));
    element.Import(value.Export());
    return element;
}

TEST(GF2, ComputesLikeOpenSsl) {
    // Gaps below the leading term from 1 to far more than a limb; degrees that fill their last limb and that do not.
    const GF2FieldImpl fields[] = {{2, 1},     {17, 14},        {127, 126}, {64, 4, 3, 1}, {128, 7, 2, 1},
                                   {233, 159}, {571, 10, 5, 2}, {409, 322}, {89, 51},      {163, 160, 157, 156}};
    test::Operands operands;
    for (const GF2FieldImpl& field : fields) {
        SCOPED_TRACE(field.Degree());
        const Integer f = Integer::FromOctetString(field.ExportFieldPoly());
        ASSERT_EQ(GF2FieldImpl::ImportFieldPoly(f.Export()), field);
        for (int i = 0; i < 8; ++i) {
            // On odd rounds y is one bit shorter, so operands of unequal length occur too.
            const Integer x = operands.Positive(field.Degree()), y = operands.Positive(field.Degree() - i % 2);
            const GF2 a = Element(field, x), b = Element(field, y);
            ASSERT_EQ((a * b).ToInteger(), Oracle(BN_GF2m_mod_mul, x, y, f));
            ASSERT_EQ(a.Squared().ToInteger(), Oracle(BN_GF2m_mod_sqr, x, f));
            ASSERT_TRUE((b * b.Inverse()).IsOne());
            // z^2 + z = a^2 + a has two solutions, a and a + 1, and either may be returned.
            const GF2 z = (a.Squared() + a).SolveQuadratic();
            ASSERT_TRUE(z == a || (z + a).IsOne());
        }
    }
}

TEST(GF2, HasRoomForTheLargestField) {
    const GF2 a = Element({kMaxFieldBits, 19, 14, 13}, Integer::PowerOfTwo(kMaxFieldBits) - 1);
    EXPECT_EQ(a.Squared() * a.Inverse(), a);
}

TEST(GF2, RefusesWhatDoesNotFit) {
    const GF2FieldImpl field(163, 7, 6, 3);
    const GF2 one = Element(field, 1);
    // Zero is the answer for "no solution". It stays unambiguous because for 0, which both 0 and 1
    // solve, the next line gets 1.
    EXPECT_TRUE(one.SolveQuadratic().IsZero());  // Its trace is 1.
    EXPECT_TRUE(Element(field, 0).SolveQuadratic().IsOne());
    EXPECT_EQ(one.Export(), Integer(1).GetOctetString(21));
    EXPECT_FAILURE(one.Export(20), "OutOfRange: GF2 too long @ GF2::Export");
    // 2^163 needs 164 bits and would fit into 21 bytes, so the limit is checked in bits.
    EXPECT_FAILURE(Element(field, Integer::PowerOfTwo(163)), "OutOfRange: Blob is too long @ GF2::Import");
    EXPECT_FAILURE(GF2(one).Import(Blob()), "OutOfRange: Blob is empty @ GF2::Import");
    EXPECT_FAILURE(one * Element({17, 3}, 1), "Bad: different fields @ GF2::operator*=");
    EXPECT_FAILURE(one + Element({17, 3}, 1), "Bad: different fields @ GF2::operator+=");
    // Equal degree isn't enough: the middle terms differ, so these are elements of different
    // fields.
    EXPECT_FALSE(one == Element({163, 7}, 1));
    EXPECT_TRUE(one == Element(GF2FieldImpl(163, 7, 6, 3), 1));
    EXPECT_FALSE(Element(field, 0).IsOne());
    EXPECT_FALSE(Element(field, 2).IsOne());
    // 22 bytes are one more than needed, so a zero byte leads; the final c9 has bits 7, 6, 3 and 0
    // set.
    EXPECT_EQ(blob2hex(field.ExportFieldPoly(22)), "000800000000000000000000000000000000000000c9");
    EXPECT_FAILURE(field.ExportFieldPoly(20), "OutOfRange: size too small @ GF2FieldImpl::ExportFieldPoly");
    EXPECT_FAILURE(Element(field, 0).Inverse(), "OutOfRange: zero is not invertible ! @ GF2::SetInverse");

    // In binary, 0c ends in a zero bit, 0f has four bits set and 3f six, while three or five are
    // accepted.
    const std::pair<const char*, const char*> polynomials[] = {
        {"0c", "rightmost bit is zero"}, {"0f", "wrong number of seeded bits"}, {"3f", "too much seeded bits"}};
    for (const auto& row : polynomials) {
        EXPECT_EQ(test::ErrorOf([&] { GF2FieldImpl::ImportFieldPoly(hex2blob(row.first)); }), row.second);
    }
}

TEST(GF2, EndsForEveryElementOfAReduciblePolynomial) {
    const GF2FieldImpl ring(8, 4);  // (x^2 + x + 1)^4
    for (int value = 1; value < 256; ++value) {
        const GF2 a = Element(ring, value);
        // The product is zero exactly when the value shares the factor x^2 + x + 1 with the
        // modulus and so has no inverse. For example, 7 is that factor itself, and 7 times its
        // cube gives 0x111, which reduces to 0.
        if (Oracle(BN_GF2m_mod_mul, value, 0b1101011, 0x111).IsZero()) {  // Times (x^2 + x + 1)^3.
            EXPECT_FAILURE(a.Inverse(), "OutOfRange: zero is not invertible ! @ GF2::SetInverse");
        } else {
            EXPECT_TRUE((a * a.Inverse()).IsOne());
        }
        const GF2 z = a.SolveQuadratic();
        // Outside a field a solution may be missed, but a nonzero result must be a true one.
        EXPECT_TRUE(z.IsZero() || z.Squared() + z == a);
    }
}

}  // namespace
}  // namespace tul
