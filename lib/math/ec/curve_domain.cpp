/*
 * Sets up curve domains and converts them to and from the DER form of ECParameters. The parameters
 * of the standard curves are parsed from hex once, and the PointGroup of each is built on first
 * use and then shared through a map under a mutex. Import decodes the parameters and tries to
 * match them with a standard curve, so that it can use the shared group; other parameters get a
 * group of their own.
 */
#include "lib/math/ec/curve_domain.h"

#include <map>
#include <mutex>
#include <tuple>

#include "lib/core/allocation.h"
#include "lib/core/exceptions.h"
#include "lib/math/ec/field_id.h"
#include "lib/math/ec/point_encoding.h"

namespace tul {
namespace {

constexpr std::uint8_t kParametersVersion = 1;

// Parsed on the first call, in the thread-safe initialization of a local static, and not changed
// afterwards, so the returned references stay valid. The key is the curve and not the row: rows
// with the same curve share an entry.
const DomainParameters& ParametersOf(const NamedCurve& row) {
    static const auto parsed = [] {
        std::map<const StandardCurve*, DomainParameters> all;
        const auto hex = [](const char* text) { return Integer(text, 16); };
        for (const NamedCurve& named : NamedCurves()) {
            const StandardCurve& c = *named.curve;
            all[&c] = {hex(c.modulus), hex(c.a), hex(c.b), hex(c.baseX), hex(c.baseY), hex(c.order), hex(c.cofactor)};
        }
        return all;
    }();
    return parsed.at(row.curve);
}

// One for each standard curve and process, so that no key pays for the base-point table again.
template <class Curve>
std::shared_ptr<const PointGroup<Curve>> SharedPointsOf(const NamedCurve& row) {
    static std::mutex mutex;
    static std::map<const StandardCurve*, std::shared_ptr<const PointGroup<Curve>>> groups;

    // Held while the group is built, so that two threads cannot both build it. If building throws,
    // the entry stays null and the next call tries again.
    const std::lock_guard lock(mutex);
    auto& points = groups[row.curve];
    if (!points) points = tulnew<const PointGroup<Curve>>(ParametersOf(row));
    return points;
}

// The first row with this curve and base point. The order and the cofactor are not compared.
const NamedCurve* FindNamedCurve(FieldType type, const DomainParameters& parameters) {
    const auto key = [](const DomainParameters& p) { return std::tie(p.modulus, p.a, p.b, p.baseX, p.baseY); };
    for (const NamedCurve& row : NamedCurves()) {
        if (row.curve->type == type && key(ParametersOf(row)) == key(parameters)) return &row;
    }
    return nullptr;
}

BERCoder EncodeInteger(const Integer& value) {
    return BERCoder(tag::Integer, value.Export());
}

}  // namespace

template <class Curve>
CurveDomain<Curve>::CurveDomain(const NamedCurve& row) : points_(SharedPointsOf<Curve>(row)), row_(&row) {}

template <class Curve>
CurveDomain<Curve>::CurveDomain(const DomainParameters& parameters)
    : points_(tulnew<const PointGroup<Curve>>(parameters)) {}

// ECParameters ::= SEQUENCE { version, fieldID, SEQUENCE { a, b, seed OPTIONAL }, base, order, cofactor }
template <class Curve>
void CurveDomain<Curve>::Import(const Blob& der) {
    constexpr auto kWhere = Curve::kPlaces.importDomain;
    const BERCoder tree = BERCoder::Decode(der);
    if (tree[0].getValue() != Blob{kParametersVersion}) throw LogicalException("wrong version", kWhere);
    if (DecodeFieldType(tree[1]) != Curve::kType) throw LogicalException("wrong curve type", kWhere);

    DomainParameters parameters{
        .modulus = DecodeFieldModulus(Curve::kType, tree[1]),
        .a = Integer::FromOctetString(tree[2][0].getValue()),
        .b = Integer::FromOctetString(tree[2][1].getValue()),
    };
    // Needed before the base point, which can be decoded only on its curve.
    const Curve curve(parameters.modulus, parameters.a, parameters.b);
    const auto base = DecodePoint(curve, tree[3].getValue());
    if (base.IsZero()) throw BadException("Basepoint coordinates are invalid", kWhere);
    parameters.baseX = base.x.ToInteger();
    parameters.baseY = base.y.ToInteger();
    parameters.order = Integer::FromTwosComplement(tree[4].getValue());
    parameters.cofactor = Integer::FromTwosComplement(tree[5].getValue());
    // Read as two's complement, an order with its top bit set is negative: the single byte 0x80 is
    // -128 and is refused.
    if (parameters.order.Sign() <= 0 || parameters.order.BitLength() > kMaxOrderBits) {
        throw OutOfRangeException("parameters are out of range", kWhere);
    }

    const NamedCurve* row = FindNamedCurve(Curve::kType, parameters);
    // The row found agrees in curve and base point. The shared group also needs equal order and
    // cofactor; without them the domain keeps the row's name but its own parameters. The members
    // are not touched before this, so a failed import leaves the domain as it was.
    points_ = row && ParametersOf(*row) == parameters ? SharedPointsOf<Curve>(*row)
                                                      : tulnew<const PointGroup<Curve>>(std::move(parameters), curve);
    row_ = row;
}

template <class Curve>
Blob CurveDomain<Curve>::Export(PointFormat format) const {
    const Curve& curve = points_->GetCurve();
    // Coefficients keep the full width of the field: in GF(2^163) even the value 1 takes 21 bytes.
    const auto element = [&](const Integer& x) { return ber::OctetString(x.GetOctetString(curve.ElementBytes())); };
    return ber::Sequence(ber::Integer(kParametersVersion), EncodeFieldId(Curve::kType, GetModulus()),
                         ber::Sequence(element(GetA()), element(GetB())),
                         ber::OctetString(EncodePoint(curve, points_->Base(), format)), EncodeInteger(GetOrder()),
                         EncodeInteger(GetCofactor()))
        .Export();
}

template <class Curve>
bool CurveDomain<Curve>::operator==(const ECPGroupImpl& other) const {
    const auto* domain = dynamic_cast<const CurveDomain*>(&other);
    // Base point, order and cofactor do not count. A domain over the other kind of field fails the
    // cast and compares unequal.
    return domain && points_->GetCurve() == domain->points_->GetCurve();
}

template class CurveDomain<PrimeCurve>;
template class CurveDomain<BinaryCurve>;

}  // namespace tul
