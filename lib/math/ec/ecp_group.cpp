/*
 * Turns curve names, numbers, DER and plain integers into shared handles on a domain. Names and
 * numbers select a row of NamedCurves, while DER is first read for its field type; CreateDomain
 * then builds the prime or binary implementation. Plain integers go through CreateValidatedDomain
 * instead. DecodeECParameters accepts named and explicit DER by expanding an identifier to
 * explicit parameters first.
 */
#include "lib/math/ec/ecp_group.h"

#include <algorithm>
#include <exception>

#include "lib/core/allocation.h"
#include "lib/core/asn_util.h"
#include "lib/core/exceptions.h"
#include "lib/math/ec/curve_domain.h"
#include "lib/math/ec/ecp.h"
#include "lib/math/ec/field_id.h"

namespace tul {
namespace {

constexpr auto kWhere = "ECPGroup::ECPGroup";

template <class Source>
std::unique_ptr<ECPGroupImpl> CreateDomain(FieldType type, const Source& source) {
    if (type == FieldType::Prime) return tulnew<ECPGroupImplP>(source);
    return tulnew<ECPGroupImpl2M>(source);
}

template <class Matches>
std::unique_ptr<ECPGroupImpl> CreateNamedDomain(Matches matches, const char* unknown) {
    const auto rows = NamedCurves();
    const auto row = std::find_if(rows.begin(), rows.end(), matches);
    if (row == rows.end()) throw LogicalException(unknown, kWhere);
    // The whole row is passed on, since the name and number are not part of the StandardCurve.
    return CreateDomain(row->curve->type, *row);
}

FieldType FieldTypeOf(const Blob& der) {
    const BERCoder parameters = BERCoder::Decode(der);
    // In ECParameters the FieldID follows the version, hence index 1.
    const auto type = DecodeFieldType(parameters[1]);
    if (!type) throw LogicalException("unknown type", kWhere);
    return *type;
}

}  // namespace

ECPGroup::ECPGroup(std::string_view name)
    : ECPGroup(CreateNamedDomain([name](const NamedCurve& row) { return name == row.name; }, "curvename unknown")) {}

ECPGroup::ECPGroup(std::int32_t number)
    : ECPGroup(CreateNamedDomain([number](const NamedCurve& row) { return number == row.id; }, "wrong curvenumber")) {}

ECPGroup::ECPGroup(const Blob& der) : ECPGroup(CreateDomain(FieldTypeOf(der), der)) {}

ECPGroup::ECPGroup(const Integer& p, const Integer& a, const Integer& b, const Integer& baseX, const Integer& baseY,
                   const Integer& order, const Integer& cofactor)
    : domain_(CreateValidatedDomain({p, a, b, baseX, baseY, order, cofactor})) {}

const ECPGroupImpl& ECPGroup::operator*() const {
    if (!domain_) throw NullPointerException("no curve", "ECPGroup::operator->");
    return *domain_;
}

bool ECPGroup::operator==(const ECPGroup& other) const {
    // Comparing the pointers first spares handles on one domain the full comparison and makes two
    // empty handles equal. The null tests keep a single empty handle from being dereferenced.
    return domain_ == other.domain_ || (domain_ && other.domain_ && *domain_ == *other.domain_);
}

bool ECPGroup::IsSameDomain(const ECPGroup& other) const {
    // Once the handles are equal but their pointers differ, neither can be null, so both may be
    // dereferenced.
    return *this == other && (domain_ == other.domain_ || domain_->GetParameters() == other.domain_->GetParameters());
}

ECP ECPGroup::GetBasePoint() const {
    return ECP(*this, (*this)->GetBaseX(), (*this)->GetBaseY());
}

Blob ExpandNamedCurve(const Blob& namedCurve) {
    // Input that is not an identifier may make the decoding throw; that ends as an empty Blob,
    // just as an unknown identifier does.
    try {
        const char* name = CurveNameFromOID(AsnUtil::decode_oid(BERCoder::Decode(namedCurve).getValue()));
        return name ? ECPGroup(name)->Export(PointFormat::Uncompressed) : Blob();
    } catch (const std::exception&) {
        return {};
    }
}

ECPGroup DecodeECParameters(const Blob& der) {
    const Blob expanded = ExpandNamedCurve(der);
    // Whatever did not expand is parsed as explicit parameters, so errors in it surface as
    // exceptions from this constructor.
    return ECPGroup(expanded.empty() ? der : expanded);
}

}  // namespace tul
