/*
 * Compares the table of named curves with OpenSSL and pins its numbers, names and order. For each
 * row, random multiples, point encodings and whole parameter encodings must match OpenSSL byte for
 * byte and read back. Several rows can stand for one standard curve, so an imported encoding is
 * expected to carry the first of these names. A last test uses a shared point and new groups from
 * several threads at once.
 */
#include "lib/math/ec/named_curves.h"

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/objects.h>

#include <algorithm>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/core/ber_coder.h"
#include "lib/math/ec/ecp.h"
#include "tests/lib/math/oracle.h"

namespace tul {
namespace {

using test::Bignum;
using test::BignumContext;

constexpr std::pair<PointFormat, point_conversion_form_t> kFormats[] = {
    {PointFormat::Compressed, POINT_CONVERSION_COMPRESSED},
    {PointFormat::Uncompressed, POINT_CONVERSION_UNCOMPRESSED},
    {PointFormat::Hybrid, POINT_CONVERSION_HYBRID},
};

// OpenSSL's curve for an object identifier.
class OracleCurve {
public:
    // OpenSSL knows its curves by number, so the identifier's text is first turned into one. The
    // group is released by the deleter stored beside it.
    explicit OracleCurve(const char* oid) : group_(EC_GROUP_new_by_curve_name(OBJ_txt2nid(oid)), EC_GROUP_free) {}

    Blob Multiple(const Integer& k, point_conversion_form_t form = POINT_CONVERSION_UNCOMPRESSED) const {
        const std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> point(EC_POINT_new(group_.get()), EC_POINT_free);
        // The function computes k * G + m * Q; with Q and m null only the multiple of the
        // generator remains.
        EC_POINT_mul(group_.get(), point.get(), Bignum(k), nullptr, nullptr, BignumContext());
        // Wide enough for the largest point here: 571 bits take 72 bytes, so a full point has 1 +
        // 2 * 72 = 145. The call then returns the length in use.
        Blob encoded(200);
        encoded.resize(EC_POINT_point2oct(group_.get(), point.get(), form, encoded.data(), encoded.size(), nullptr));
        return encoded;
    }

    Blob Parameters(point_conversion_form_t form, bool seed) const {
        // Works on a copy, since the flag, the format and the seed below are set on the group
        // itself and would carry over to later calls.
        const Group group(EC_GROUP_dup(group_.get()), EC_GROUP_free);
        // Without this flag OpenSSL would write the curve's identifier in place of its parameters.
        EC_GROUP_set_asn1_flag(group.get(), OPENSSL_EC_EXPLICIT_CURVE);
        EC_GROUP_set_point_conversion_form(group.get(), form);
        // The seed is an optional field that the library's own export leaves out, so it must go
        // before the two encodings can be equal.
        if (!seed) EC_GROUP_set_seed(group.get(), nullptr, 0);
        // The first call, with no output, just returns the length. The second moves the pointer it
        // is given past the bytes written, hence the separate variable.
        Blob der(i2d_ECPKParameters(group.get(), nullptr));
        uint8_t* out = der.data();
        i2d_ECPKParameters(group.get(), &out);
        return der;
    }

private:
    using Group = std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)>;
    Group group_;
};

// The first row for the same standard curve that passes the test.
template <class Test>
const NamedCurve& FirstAlias(const NamedCurve& row, Test test) {
    // Rows for one curve point to the same description, so comparing the pointers finds them. At
    // least one of them has to pass the test, because the result is dereferenced directly.
    return *std::find_if(NamedCurves().begin(), NamedCurves().end(),
                         [&](const NamedCurve& other) { return other.curve == row.curve && test(other); });
}

class EveryNamedCurve : public testing::TestWithParam<NamedCurve> {
protected:
    static Blob Encoded(const ECP& point) { return point->Export(PointFormat::Uncompressed); }

    // A row without an identifier of its own borrows that of an alias. The member comes before the
    // oracle, which is built from it.
    const char* oid_ = FirstAlias(GetParam(), [](const NamedCurve& row) { return row.oid != nullptr; }).oid;
    const OracleCurve oracle_{oid_};
    const ECPGroup group_{GetParam().name};
};

TEST_P(EveryNamedCurve, ComputesAndEncodesLikeOpenSsl) {
    EXPECT_STREQ(ECPGroup(GetParam().id)->GetCurveName(), GetParam().name);
    EXPECT_EQ(ExpandNamedCurve(ber::Oid(oid_).Export()), group_->Export());

    const ECP g = group_.GetBasePoint();
    const Integer& n = group_->GetOrder();
    test::Operands operands;
    // One bit less than n keeps l below n, so n - l is positive and can stand for -l on the
    // OpenSSL side.
    const Integer k = operands.Positive(n.BitLength()), l = operands.Positive(n.BitLength() - 1);

    const ECP p = g * k;
    EXPECT_EQ(Encoded(p), oracle_.Multiple(k));
    EXPECT_EQ(Encoded(g * -l), oracle_.Multiple(n - l));
    // The remainder rounds toward minus infinity, so it lies between 0 and n - 1 although the
    // product is negative.
    EXPECT_EQ(Encoded(p * -l), oracle_.Multiple(-k * l % n));
    // Since p = kG, the sum kG + lp is (k + kl)G.
    EXPECT_EQ(Encoded(ECP::SimultaneousMultiple(g, p, k, l)), oracle_.Multiple((k + k * l) % n));
    EXPECT_TRUE(p->IsOnCurve());
    EXPECT_TRUE((p * n)->IsZero());

    for (const auto& [format, form] : kFormats) {
        EXPECT_EQ(p->Export(format), oracle_.Multiple(k, form));
        EXPECT_EQ(ECP(group_, oracle_.Multiple(k, form)), p);
        EXPECT_EQ(ECP(group_, (-p)->Export(format)), -p);

        EXPECT_EQ(group_->Export(format), oracle_.Parameters(form, false));
        // This time the seed is present: the import must accept it and still end with the same
        // parameters.
        const ECPGroup imported(oracle_.Parameters(form, true));
        EXPECT_EQ(imported->GetParameters(), group_->GetParameters());
        EXPECT_EQ(imported->GetCurveId(), FirstAlias(GetParam(), [](const NamedCurve&) { return true; }).id);
    }
}

INSTANTIATE_TEST_SUITE_P(, EveryNamedCurve, testing::ValuesIn(NamedCurves().begin(), NamedCurves().end()),
                         [](const auto& row) { return row.param.name; });

TEST(NamedCurves, HaveTheirNumbersAndTheirPreferredNames) {
    // The lists below hold 25 prime and 44 binary names, 69 together, so a new row must also be
    // entered there.
    EXPECT_EQ(NamedCurves().size(), 69u);
    // The library's numbers, in order from 0x1000 and from 0x2000.
    const std::pair<int, std::vector<std::string_view>> numbered[] = {
        {0x1000, {"SECGp112r1", "SECGp112r2", "SECGp128r1", "SECGp128r2", "SECGp160r1", "SECGp160r2", "SECGp160k1",
                  "ANSIp192r1", "ANSIp192r2", "ANSIp192r3", "NISTp192r1", "SECGp192r1", "SECGp192k1", "NISTp224r1",
                  "SECGp224r1", "SECGp224k1", "ANSIp239r1", "ANSIp239r2", "ANSIp239r3", "ANSIp256r1", "NISTp256r1",
                  "SECGp256r1", "SECGp256k1", "NISTp384r1", "NISTp521r1"}},
        {0x2000, {"SECGz113r1", "SECGz113r2", "SECGz131r1", "SECGz131r2", "ANSIz163r1", "ANSIz163r2", "ANSIz163r3",
                  "NISTz163r1", "NISTz163k1", "SECGz163r1", "SECGz163r2", "SECGz163k1", "ANSIz176w1", "ANSIz191r1",
                  "ANSIz191r2", "ANSIz191r3", "SECGz193r1", "SECGz193r2", "ANSIz208w1", "NISTz233r1", "NISTz233k1",
                  "SECGz233r1", "SECGz233k1", "ANSIz239r1", "ANSIz239r2", "ANSIz239r3", "SECGz239k1", "ANSIz272w1",
                  "NISTz283r1", "NISTz283k1", "SECGz283r1", "SECGz283k1", "ANSIz304w1", "ANSIz359r1", "ANSIz368w1",
                  "NISTz409r1", "NISTz409k1", "SECGz409r1", "SECGz409k1", "ANSIz431r1", "NISTz571r1", "NISTz571k1",
                  "SECGz571r1", "SECGz571k1"}},
    };
    for (const auto& [first, names] : numbered) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const ECPGroup curve(first + static_cast<int>(i));
            EXPECT_EQ(curve->GetCurveName(), names[i]);
            EXPECT_EQ(curve->GetType(), first == 0x1000 ? FieldType::Prime : FieldType::Binary);
        }
    }
    // An encoding holds no name, so the import picks the first row that fits and the name asked
    // for may come back as an alias.
    EXPECT_STREQ(ECPGroup(ECPGroup("NISTp256r1")->Export())->GetCurveName(), "ANSIp256r1");
    EXPECT_STREQ(ECPGroup(ECPGroup("SECGz163k1")->Export())->GetCurveName(), "NISTz163k1");
    EXPECT_EQ(ECPGroup("SECGz163k1")->GetFieldSize(), Integer::PowerOfTwo(163));

    EXPECT_FAILURE(ECPGroup("nistp256r1"), "Logical: curvename unknown @ ECPGroup::ECPGroup");
    // The prime numbers run from 0x1000 to 0x1018, so this is the first one past their end.
    EXPECT_FAILURE(ECPGroup(0x1019), "Logical: wrong curvenumber @ ECPGroup::ECPGroup");
    // An unknown identifier gives an empty result and no exception. So does the next input, whose
    // header announces five bytes that do not follow.
    EXPECT_TRUE(ExpandNamedCurve(ber::Oid("1.3.36.3.3.2.8.1.1.7").Export()).empty());
    EXPECT_TRUE(ExpandNamedCurve(hex2blob("0605")).empty());
}

TEST(NamedCurves, ServeManyThreadsFromTheirFirstUse) {
    // One curve over a prime field and one over a binary field, as they run through different
    // code.
    for (const char* oid : {"1.3.132.0.10", "1.3.132.0.1"}) {
        const ECP shared = ECPGroup(CurveNameFromOID(oid)).GetBasePoint();
        const Integer k("0x123456789abcdef0123456789abcdef");
        std::vector<Blob> results(6);
        std::vector<std::thread> threads;
        threads.reserve(results.size());
        // The vector has its full size before the first thread starts and does not grow, so each
        // thread can keep a reference to an element of its own and no lock is needed.
        for (Blob& result : results) {
            threads.emplace_back([&] {
                const ECP own = ECPGroup(CurveNameFromOID(oid)).GetBasePoint();
                result = (shared * k + own)->Export(PointFormat::Uncompressed);
            });
        }
        // The threads must end before their results are read, and before the point and the factor
        // they hold by reference go out of scope.
        for (std::thread& thread : threads) thread.join();
        for (const Blob& result : results) EXPECT_EQ(result, OracleCurve(oid).Multiple(k + 1));
    }
}

}  // namespace
}  // namespace tul
