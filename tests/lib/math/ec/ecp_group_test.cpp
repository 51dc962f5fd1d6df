/*
 * Checks how a curve group is made from explicit domain parameters and from a DER encoding, and
 * which error a bad value gives. Both failure tables start from a good named curve, spoil part of
 * a fresh copy and compare the full error text, including the function that raised it. Building
 * from separate values tests the order against the base point, while an import takes the order as
 * it stands. The last test changes an encoding and a clone, then looks at the named curve again to
 * see that it stayed as it was.
 */
#include "lib/math/ec/ecp_group.h"

#include <gtest/gtest.h>

#include <functional>

#include "lib/core/ber_coder.h"
#include "lib/math/ec/ecp.h"
#include "tests/lib/math/oracle.h"

namespace tul {
namespace {

using Parameters = DomainParameters;

ECPGroup Validated(const Parameters& p) {
    return {p.modulus, p.a, p.b, p.baseX, p.baseY, p.order, p.cofactor};
}

TEST(ExplicitDomain, IsValidatedInFull) {
    const test::OracleGenerators generators;
    for (const char* name : {"NISTp256r1", "SECGp112r2"}) {
        const ECPGroup named(name);
        const ECPGroup group = Validated(named->GetParameters());
        // Equality goes by the curve, not by its label: the group built from values has neither
        // name nor number and still equals the named one.
        EXPECT_EQ(group, named);
        EXPECT_EQ(group->GetCurveName(), nullptr);
        EXPECT_EQ(group->GetCurveId(), 0);
        EXPECT_EQ(group.GetBasePoint() * -12345, named.GetBasePoint() * -12345);
    }

    // With p = 101, floor((10.05 + 1)^2) = 122 = 61 * 2, and with p = 139, floor((11.79 + 1)^2) =
    // 163 = 163 * 1, so in those two rows the cofactor agrees with the order. The row with b = 2
    // works because a is -3 on this curve: 4 * (-27) + 27 * 4 = 0.
    const std::pair<std::function<void(Parameters&)>, std::string> cases[] = {
        {[](Parameters& p) { p.modulus = 15; }, "Bad: p is composite"},
        {[](Parameters& p) { p.modulus = Integer::PowerOfTwo(44497) - 1; }, "OutOfRange: parameters are out of range"},
        {[](Parameters& p) { p.a = p.modulus; }, "OutOfRange: 0 <= a < p not satisfied"},
        {[](Parameters& p) { p.b = -1; }, "OutOfRange: 0 <= b < p not satisfied"},
        {[](Parameters& p) { p.baseX += p.modulus; }, "OutOfRange: 0 <= x < p not satisfied"},
        {[](Parameters& p) { p.baseY -= p.modulus; }, "OutOfRange: 0 <= y < p not satisfied"},
        {[](Parameters& p) { p.order *= 3; }, "Bad: n is composite"},
        {[](Parameters& p) { p.cofactor = 2; }, "Bad: invalid cofactor"},
        // Orders that divide floor((sqrt(p) + 1)^2) exactly, on both sides of p = s^2 + s: the cofactor fits.
        {[](Parameters& p) { p = {101, 0, 0, 0, 0, 61, 2}; }, "Bad: 4a^3 + 27b^2 = 0 mod p"},
        {[](Parameters& p) { p = {139, 0, 0, 0, 0, 163, 1}; }, "Bad: 4a^3 + 27b^2 = 0 mod p"},
        {[](Parameters& p) { p.b = 2; }, "Bad: 4a^3 + 27b^2 = 0 mod p"},
        {[](Parameters& p) { ++p.baseY; }, "Bad: Basepoint coordinates are invalid"},
        {[](Parameters& p) { p.order = 65537; }, "Bad: n * G != 1"},
    };
    for (const auto& [spoil, failure] : cases) {
        Parameters parameters = ECPGroup("NISTp256r1")->GetParameters();
        spoil(parameters);
        // The table leaves out the place of the error, because these failures all come from the
        // constructor for prime fields.
        EXPECT_FAILURE(Validated(parameters), failure + " @ ECPGroupImplP::ECPGroupImplP");
    }
}

// Export gives two's complement, the content form of a DER INTEGER, so Number(-7) really encodes a
// negative number.
BERCoder Number(const Integer& value) {
    return BERCoder(tag::Integer, value.Export());
}

// The indices follow the ECParameters sequence: 0 is the version, 1 the field (its type, then the
// prime or the binary field's degree, basis and exponents), 2 the coefficients a and b, 3 the
// encoded base point, 4 the order and 5 the cofactor.
TEST(ImportedDomain, RefusesHostileParameters) {
    constexpr auto kPrime = "NISTp256r1";
    constexpr auto kBinary = "NISTz163k1";
    constexpr auto kBadField = "OutOfRange: parameters are out of range @ GF2FieldImpl::GF2FieldImpl";
    constexpr auto kBadPrime = "OutOfRange: parameters are out of range @ ECPGroupImplP::ECPGroupImplP";
    const struct {
        const char* curve;
        std::function<void(BERCoder&)> spoil;
        const char* failure;
    } cases[] = {
        {kPrime, [](BERCoder& d) { d[0].setValue(hex2blob("0001")); },
         "Logical: wrong version @ ECPGroupImplP::Import"},
        {kPrime, [](BERCoder& d) { d[1][0] = ber::Oid("1.2.840.10045.1.3"); },
         "Logical: unknown type @ ECPGroup::ECPGroup"},
        {kPrime, [](BERCoder& d) { d.eraseComponent(5); }, "OutOfRange: Blob is empty @ Integer::Import"},
        {kPrime, [](BERCoder& d) { d[1][1] = Number(-7); },
         "OutOfRange: invalid modulus @ ModuloRingImpl::ModuloRingImpl"},
        {kPrime, [](BERCoder& d) { d[1][1] = Number(Integer::PowerOfTwo(255)); }, kBadPrime},
        {kPrime, [](BERCoder& d) { d[1][1] = Number(Integer::PowerOfTwo(100000) + 1); }, kBadPrime},
        {kPrime, [](BERCoder& d) { d[2][1].setValue(Blob{5}); }, "Bad: invalid Blob @ ECPImplP::Import"},
        {kPrime, [](BERCoder& d) { d[3].setValue(Blob{0}); },
         "Bad: Basepoint coordinates are invalid @ ECPGroupImplP::Import"},
        {kPrime, [](BERCoder& d) { d[4] = Number(0); },
         "OutOfRange: parameters are out of range @ ECPGroupImplP::Import"},
        // A square has no non-residue to find.
        {kPrime,
         [](BERCoder& d) {
             // The square of the prime 2^127 - 1 has 254 bits and so still fills 32 bytes, which
             // keeps the point's length right. The prefix 2 marks a compressed point, which forces
             // the import to look for a square root modulo this composite number.
             d[1][1] = Number((Integer::PowerOfTwo(127) - 1).Squared());
             d[3].setValue(Blob{2} + Blob(32, 1));
         },
         "Bad: No square root exist @ Modulo::SetSquareRoot"},
        {kBinary, [](BERCoder& d) { d[1][1][0] = Number(0x7FFFFFFF); }, kBadField},
        {kBinary, [](BERCoder& d) { d[1][1][0] = Number(0x1000000A3); }, kBadField},
        {kBinary, [](BERCoder& d) { d[1][1][2][0] = Number(6); }, kBadField},
        {kBinary, [](BERCoder& d) { d[1][1][1] = ber::Oid("1.2.840.10045.1.2.3.1"); },
         "OutOfRange: wrong or not supported basis type @ ECPGroupImpl2M::Import"},
        {kBinary, [](BERCoder& d) { d[2][1].setValue(Blob(22, 1)); }, "OutOfRange: Blob is too long @ GF2::Import"},
        // x^2 + x + 1 divides x^163 + x^2 + 1.
        {kBinary,
         [](BERCoder& d) {
             // Modulo x^2 + x + 1 we have x^3 = 1, and 163 = 3 * 54 + 1, so x^163 + x^2 + 1
             // becomes x + x^2 + 1 = 0. The point's x is 7, binary 111, which is that very
             // divisor: it is not zero, yet it has no inverse.
             d[1][1] = ber::Sequence(Number(163), ber::Oid("1.2.840.10045.1.2.3.2"), Number(2));
             d[3].setValue(Blob{2} + Integer(7).GetOctetString(21));
         },
         "OutOfRange: zero is not invertible ! @ GF2::SetInverse"},
    };
    for (const auto& c : cases) {
        BERCoder der = BERCoder::Decode(ECPGroup(c.curve)->Export());
        c.spoil(der);
        EXPECT_FAILURE(ECPGroup(der.Export()), c.failure);
    }
}

TEST(ImportedDomain, LeavesItsSourceAndTheNamedCurveAlone) {
    const ECPGroup named("NISTp256r1");
    const ECP g = named.GetBasePoint();
    BERCoder der = BERCoder::Decode(named->Export());

    // The order plays no part in finding the name: with 7 in its place the import still reports
    // the curve's first name, and it keeps the 7.
    der[4] = Number(7);
    EXPECT_STREQ(ECPGroup(der.Export())->GetCurveName(), "ANSIp256r1");
    EXPECT_EQ(ECPGroup(der.Export())->GetOrder(), 7);

    // With 2G as base point and the true order restored, the domain is a valid one that matches no
    // named curve, so the name has to disappear.
    der[3].setValue((g + g)->Export(PointFormat::Compressed));
    der[4] = Number(named->GetOrder());
    // Import overwrites the object it is called on, so it runs on a clone. The refused binary
    // curve comes first and must leave the clone able to take the good encoding.
    auto clone = named->Clone();
    EXPECT_FAILURE(clone->Import(ECPGroup("NISTz163k1")->Export()),
                   "Logical: wrong curve type @ ECPGroupImplP::Import");
    clone->Import(der.Export());
    const ECPGroup moved(std::move(clone));
    EXPECT_EQ(moved->GetCurveName(), nullptr);
    EXPECT_EQ(moved, named);
    // The new base point is 2G, so 2^200 times it is 2^201 times the old one. A multiplication
    // still using values prepared for G would give 2^200 * G.
    EXPECT_EQ(moved.GetBasePoint() * Integer::PowerOfTwo(200), g * Integer::PowerOfTwo(201));
    EXPECT_EQ(ECPGroup("NISTp256r1")->GetBaseX(), g.GetX());
}

}  // namespace
}  // namespace tul
