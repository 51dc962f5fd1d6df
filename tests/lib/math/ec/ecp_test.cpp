/*
 * Tests points on prime and binary curves: the group law, encodings, the choice of multiplication
 * method and the separation of curves. The parameterised fixture runs the same algebra over six
 * curves and compares several ways to one result, so the methods check each other without outside
 * values. The other tests use special points, damaged encodings or a false order to reach branches
 * that ordinary points miss. Failures are compared by their full text, since prime and binary
 * points report from different classes.
 */
#include "lib/math/ec/ecp.h"

#include <gtest/gtest.h>

#include "lib/core/ber_coder.h"
#include "tests/lib/math/oracle.h"

namespace tul {
namespace {

class GroupLaw : public testing::TestWithParam<const char*> {
protected:
    // Has to stay the first member: members are initialised in the order of declaration, and both
    // points are made from the group.
    const ECPGroup group_{GetParam()};
    const ECP g_ = group_.GetBasePoint();
    const ECP zero_{group_};
};

// At the head of round k both running sums equal k * G, one kept in projective and one in affine
// form. Round 0 adds to the point at infinity and round 1 adds G to itself, so the additions meet
// both of their special cases.
TEST_P(GroupLaw, GivesTheSameSmallMultiplesByEveryMethod) {
    const ECP twice = g_ + g_;  // Not the base point, and not normalised.
    ECP projective = zero_, affine = zero_;
    for (int k = 0; k < 70; ++k) {
        ASSERT_EQ(g_ * k, projective);
        ASSERT_EQ(twice * k, projective + projective);
        ASSERT_EQ(twice * -k, -projective - projective);
        // Splits k into its low bit and the rest: for k = 7 this is 1 * G + 3 * 2G.
        ASSERT_EQ(ECP::SimultaneousMultiple(g_, twice, k % 2, k / 2), projective);
        // The raw X of the affine sum is compared with the converted x of the other, which holds
        // only while AddAffine leaves Z at 1.
        ASSERT_EQ(affine->GetProjectiveX(), projective.GetX());
        ASSERT_EQ(affine.GetY(), projective.GetY());
        projective += g_;
        affine->AddAffine(*g_);
    }
    EXPECT_TRUE(projective->Normalize());
    // The second call returns false because the point is already normalised and there is nothing
    // left to change.
    EXPECT_FALSE(projective->Normalize());
    EXPECT_EQ(projective->GetProjectiveY(), affine->GetProjectiveY());
    affine->DoubleAffine();
    projective->Double();
    EXPECT_EQ(affine, projective);
    // One step past the order must come back to G, so the factor n + 1 acts as 1.
    EXPECT_EQ(g_ * (group_->GetOrder() + 1), g_);
}

TEST_P(GroupLaw, HasThePointAtInfinityForItsZero) {
    ECP p = g_ * 5;
    EXPECT_EQ(p + zero_, p);
    EXPECT_EQ(p - p, zero_);
    EXPECT_NE(p, zero_);
    EXPECT_EQ(zero_ * 7, zero_);
    EXPECT_EQ(ECP::SimultaneousMultiple(p, -p, 9, 9), zero_);
    EXPECT_TRUE(zero_->IsOnCurve());
    EXPECT_EQ(zero_->Export(PointFormat::Hybrid), Blob{0});
    // Infinity is a single zero byte whatever the format, even one that is refused for other
    // points.
    EXPECT_EQ(zero_->Export(PointFormat{}), Blob{0});
    EXPECT_EQ(ECP(group_, Blob{0}), zero_);
    p->Normalize();
    // P and -P share their x, so the affine slope would have a zero denominator. The sum must be
    // infinity instead of a failed inversion.
    p->AddAffine(*-p);
    EXPECT_TRUE(p->IsZero());
}

TEST_P(GroupLaw, KeepsASumAfterTheDomainOfItsOperandIsGone) {
    ECP sum = zero_;
    {
        // A cofactor of its own keeps this domain from sharing anything with the named one.
        Blob der = group_->Export();
        // The cofactor is the last field of the encoding, so its low byte is the last one: a
        // cofactor of 1 becomes 9 and one of 2 becomes 10.
        der.back() ^= 8;
        const ECPGroup other(ECPGroup(der)->Clone());
        // Both domains describe the same curve, so the sum is allowed. It must not depend on the
        // operand's group, which is destroyed at the end of this block.
        sum += other.GetBasePoint() * 3;
    }
    EXPECT_EQ(sum + g_, g_ * 4);
}

// a = -3, 0 and neither; then a = b = 1, a = 0 and neither.
INSTANTIATE_TEST_SUITE_P(, GroupLaw,
                         testing::Values("SECGp160r1", "SECGp160k1", "SECGp112r2", "SECGz163k1", "SECGz233k1",
                                         "SECGz113r1"),
                         [](const auto& name) { return name.param; });

TEST(ECP, DoublesAPointOfOrderTwoToInfinity) {
    const ECPGroup binary("SECGz113r1");
    // On a binary curve x = 0 has a single y, the square root of b, and that point is its own
    // negative. The compression bit therefore says nothing: prefix 3 is read, but 2 is written.
    const ECP onBinary(binary, Blob{3} + Blob(15));
    EXPECT_EQ(onBinary->Export(PointFormat::Compressed), Blob{2} + Blob(15));

    // On a prime curve the points of order two are those with y = 0.
    const ECP onPrime(ECPGroup("SECGp112r2"), Integer("0xb1fd8de127d4656b573eb513984d"), 0);
    for (ECP p : {onBinary, onPrime}) {
        EXPECT_TRUE(p->IsOnCurve());
        EXPECT_TRUE((p + p)->IsZero());
        // An odd factor leaves the point as it is: 11P = 5 * 2P + P = P.
        EXPECT_EQ(p * 11, p);
        p->DoubleAffine();
        EXPECT_TRUE(p->IsZero());
    }
}

TEST(ECP, RefusesEncodingsOfAnythingButAPointOfTheCurve) {
    for (const auto& row : {std::pair("NISTp256r1", " @ ECPImplP::Import"), {"NISTz163k1", " @ ECPImpl2M::Import"}}) {
        const ECPGroup group(row.first);
        const std::string where = row.second;
        // Index 0 is the prefix: 4 turns into 5, and a hybrid 6 or 7 into the other, which then
        // contradicts y. Byte 40 lies in y for both curves, as y covers bytes 33 to 64 on the
        // prime curve and 22 to 42 on the binary one.
        const auto flipped = [&](PointFormat format, std::size_t index) {
            Blob encoded = group.GetBasePoint()->Export(format);
            encoded[index] ^= 1;
            return encoded;
        };
        const Blob compressed = group.GetBasePoint()->Export(PointFormat::Compressed);
        // Besides plain wrong lengths, the list has an infinity prefix with bytes after it, a
        // compressed prefix with the length of a full point, and a full prefix with the length of
        // a compressed one.
        for (const Blob& encoded : {Blob(), Blob{4}, Blob(compressed.size()), compressed + Blob(1),
                                    compressed + compressed.slice(1), Blob{4} + compressed.slice(1)}) {
            EXPECT_FAILURE(ECP(group, encoded), "Bad: invalid Blob size" + where);
        }
        for (const Blob& encoded : {flipped(PointFormat::Uncompressed, 0), flipped(PointFormat::Uncompressed, 40),
                                    flipped(PointFormat::Hybrid, 0), flipped(PointFormat::Hybrid, 40)}) {
            EXPECT_FAILURE(ECP(group, encoded), "Bad: invalid Blob" + where);
        }
        // Building a point from two coordinates does not test the curve equation, so the caller
        // has to ask IsOnCurve.
        EXPECT_FALSE(ECP(group, 1, 2)->IsOnCurve());
    }

    const ECPGroup prime("NISTp256r1"), binary("NISTz163k1");
    EXPECT_FAILURE(ECP(prime, Blob{2} + prime->GetModulus().GetOctetString(32)),
                   "OutOfRange: Invalid Blob: Number > Modulus @ Modulo::Import");
    EXPECT_FAILURE(ECP(prime, Blob{2} + Integer(1).GetOctetString(32)),
                   "Bad: No square root exist @ Modulo::SetSquareRoot");
    EXPECT_FAILURE(ECP(binary, Blob{2} + Blob(21, 0xFF)), "OutOfRange: Blob is too long @ GF2::Import");
    // With a = b = 1 and x = 1, decompression needs z^2 + z = 1, which has no solution in a field
    // of odd degree.
    EXPECT_FAILURE(ECP(binary, Blob{2} + Integer(1).GetOctetString(21)), "Bad: invalid blob @ ECPImpl2M::Import");
    // The 42 bytes split into x = 0 and y = 1, which is a point of this curve. It is refused for
    // its prefix: at x = 0 the compression bit is 0, so a hybrid encoding has to start with 6.
    EXPECT_FAILURE(ECP(binary, Blob{7} + Integer(1).GetOctetString(42)), "Bad: invalid Blob @ ECPImpl2M::Import");
    EXPECT_FAILURE(prime.GetBasePoint()->Export(PointFormat{}), "Logical: unknown type @ ECPImplP::Export");
    EXPECT_FAILURE(binary.GetBasePoint()->Export(PointFormat{}), "Logical: unknown type @ ECPImpl2M::Export");
}

// An imported order is taken on trust, so it shows which multiplication ran: the table reduces k modulo the order.
TEST(ECP, MultipliesTheBaseFromTheTableInTheCoordinatesOfItsField) {
    constexpr int kWrongOrder = 7;
    for (const auto& [name, anyZ] : {std::pair("NISTp256r1", false), {"NISTz163k1", true}}) {
        BERCoder der = BERCoder::Decode(ECPGroup(name)->Export());
        der[4] = BERCoder(tag::Integer, Integer(kWrongOrder).Export());
        const ECPGroup group(der.Export());
        const ECP g = group.GetBasePoint();
        // This is G again, but with Z other than 1. The assertion after it guards that premise,
        // without which the prime curve would show nothing.
        const ECP projective = g + g - g;
        ASSERT_FALSE(projective->GetProjectiveZ().IsOne());

        EXPECT_TRUE((g * kWrongOrder)->IsZero()) << name;
        EXPECT_EQ((projective * kWrongOrder)->IsZero(), anyZ) << name;
        // With 9 as factor the table yields 9 mod 7 = 2, hence 2G, while the general method yields
        // the true 9G. The prime curve uses its table only for a base point with Z = 1, the binary
        // one for any Z.
        EXPECT_EQ((projective * (kWrongOrder + 2))->Export(PointFormat::Compressed),
                  (anyZ ? g + g : ECPGroup(name).GetBasePoint() * (kWrongOrder + 2))->Export(PointFormat::Compressed))
            << name;
    }
}

TEST(ECP, KeepsCurvesApart) {
    const ECP p = ECPGroup("SECGp160r1").GetBasePoint();
    const ECP equal = ECPGroup("SECGp160r1").GetBasePoint();
    const ECP other = ECPGroup("SECGp160k1").GetBasePoint();
    const ECP binary = ECPGroup("SECGz163k1").GetBasePoint();

    EXPECT_EQ(p, equal);
    EXPECT_NE(p, binary);
    EXPECT_NE(p, ECP());
    // The point at infinity of another curve may be subtracted, while a finite point of another
    // curve is refused below.
    EXPECT_EQ(p - ECP(other.GetGroup()), p);
    EXPECT_FAILURE(p + other, "Bad: different curves @ ECPImplP::operator+=");
    EXPECT_FAILURE(binary - p, "Bad: different curves @ ECPImpl2M::operator-=");
    EXPECT_FAILURE(ECP::SimultaneousMultiple(p, other, 1, 1),
                   "Logical: The points are not in the same ECGroup @ SimultaneousMultiple");
    // Points from two separately made groups compare equal, yet the simultaneous multiple refuses
    // them: it asks for more than equal curves.
    EXPECT_FAILURE(ECP::SimultaneousMultiple(p, equal, 1, 1),
                   "Bad: Points are on different curves @ ECPImplP::SimultaneousMultiple");
    EXPECT_FAILURE(ECP::SimultaneousMultiple(binary, ECPGroup("SECGz163k1").GetBasePoint(), 1, 1),
                   "Bad: Points are on different curves @ ECPImpl::SimultaneousMultiple");
    EXPECT_FAILURE(binary + ECPGroup("SECGz163r1").GetBasePoint(), "Bad: different curves @ ECPImpl2M::operator+=");
    for (const ECP& q : {p, binary}) {
        EXPECT_FAILURE(ECP::SimultaneousMultiple(q, q, 0, -1), "Bad: negative Factor @ ECPImpl::SimultaneousMultiple");
    }
}

}  // namespace
}  // namespace tul
