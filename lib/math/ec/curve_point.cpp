/*
 * Connects the ECPImpl interface to a PointGroup, which adds and multiplies, and to its curve,
 * which negates, tests and supplies the field. The arithmetic methods take their second point
 * through Operand, which checks that it belongs to an equal group and returns a copy in this
 * point's own field. Because of that copy, a point can be added to or subtracted from itself.
 */
#include "lib/math/ec/curve_point.h"

#include "lib/core/allocation.h"
#include "lib/core/exceptions.h"
#include "lib/math/ec/point_encoding.h"

namespace tul {

// The cast throws std::bad_cast for a domain over the other kind of field. point_ comes last
// because GetCurve() reads points_.
template <class Curve>
CurvePoint<Curve>::CurvePoint(const ECPGroup& group)
    : group_(group),
      points_(&dynamic_cast<const CurveDomain<Curve>&>(*group).Points()),
      point_(GetCurve().Infinity()) {}

template <class Curve>
CurvePoint<Curve>::CurvePoint(const ECPGroup& group, const Integer& x, const Integer& y) : CurvePoint(group) {
    point_ = points_->AffinePoint(x, y);
}

// The coordinates of q as elements of this point's own field: an equal domain of another origin may die first.
template <class Curve>
auto CurvePoint<Curve>::Operand(const ECPImpl& q, const char* where) const -> Point {
    const auto* other = dynamic_cast<const CurvePoint*>(&q);
    // With the same PointGroup the coordinates can be copied as they are; otherwise they are
    // rebuilt from integers below.
    if (other && other->points_ == points_) return other->point_;
    if (q.GetGroup() != group_) throw BadException("different curves", where);

    const Curve& curve = GetCurve();
    return {curve.FromInteger(q.GetProjectiveX()), curve.FromInteger(q.GetProjectiveY()),
            curve.FromInteger(q.GetProjectiveZ())};
}

template <class Curve>
void CurvePoint<Curve>::Import(ByteView encoded) {
    point_ = DecodePoint(GetCurve(), encoded);
}

template <class Curve>
Blob CurvePoint<Curve>::Export(PointFormat format) const {
    return EncodePoint(GetCurve(), point_, format);
}

template <class Curve>
bool CurvePoint<Curve>::operator==(const ECPImpl& q) const {
    // The cast is unchecked and relies on the group test before it.
    return q.GetGroup() == group_ && point_ == static_cast<const CurvePoint&>(q).point_;
}

template <class Curve>
ECPImpl& CurvePoint<Curve>::operator+=(const ECPImpl& q) {
    points_->Add(point_, Operand(q, Curve::kPlaces.add));
    return *this;
}

template <class Curve>
ECPImpl& CurvePoint<Curve>::operator-=(const ECPImpl& q) {
    // Infinity returns before Operand compares the groups, so it changes nothing whatever its
    // curve.
    if (q.IsZero()) return *this;
    Point negative = Operand(q, Curve::kPlaces.subtract);
    GetCurve().Negate(negative);
    points_->Add(point_, negative);
    return *this;
}

template <class Curve>
ECPImpl& CurvePoint<Curve>::operator*=(const Integer& k) {
    point_ = points_->Multiply(point_, k);
    return *this;
}

template <class Curve>
std::unique_ptr<ECPImpl> CurvePoint<Curve>::SimultaneousMultiple(const ECPImpl& q, const Integer& k,
                                                                 const Integer& l) const {
    constexpr auto kWhere = Curve::kPlaces.simultaneousMultiple;
    // Compares the domain objects themselves: unlike in Operand, an equal domain of another origin
    // is refused.
    if (&*q.GetGroup() != &*group_) throw BadException("Points are on different curves", kWhere);
    if (k.IsNegative() || l.IsNegative()) throw BadException("negative Factor", "ECPImpl::SimultaneousMultiple");

    auto result = tulnew<CurvePoint>(*this);
    result->point_ = points_->SimultaneousMultiple(point_, Operand(q, kWhere), k, l);
    return result;
}

template <class Curve>
void CurvePoint<Curve>::AddAffine(const ECPImpl& q) {
    points_->AddAffine(point_, Operand(q, Curve::kPlaces.add));
}

template <class Curve>
bool CurvePoint<Curve>::Normalize() {
    // Infinity has no affine form, and with z = 1 there is nothing to convert. The result tells
    // whether the coordinates were rewritten.
    if (IsZero() || point_.z.IsOne()) return false;
    const auto [x, y] = point_.Affine();
    point_ = GetCurve().AffinePoint(x, y);
    return true;
}

template class CurvePoint<PrimeCurve>;
template class CurvePoint<BinaryCurve>;

}  // namespace tul
