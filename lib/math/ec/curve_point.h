/*
 * Declares the point type that implements ECPImpl for both kinds of curve. A point holds its
 * group, a direct pointer to that group's PointGroup, and projective coordinates that the
 * arithmetic changes in place. The affine getters convert on each call, whereas Normalize converts
 * once and stores the result with z = 1.
 */
#pragma once

#include "lib/core/allocation.h"
#include "lib/math/ec/curve_domain.h"
#include "lib/math/ec/ecp.h"

namespace tul {

/// A point over either kind of field.
template <class Curve>
class CurvePoint final : public ECPImpl {
public:
    /// The group's domain must be a CurveDomain<Curve>. Without coordinates the point is at infinity.
    explicit CurvePoint(const ECPGroup& group);
    CurvePoint(const ECPGroup& group, const Integer& x, const Integer& y);

    std::unique_ptr<ECPImpl> Clone() const override { return tulnew<CurvePoint>(*this); }
    ECPGroup GetGroup() const override { return group_; }

    void Import(ByteView encoded) override;
    Blob Export(PointFormat format) const override;
    bool operator==(const ECPImpl& q) const override;

    ECPImpl& operator+=(const ECPImpl& q) override;
    ECPImpl& operator-=(const ECPImpl& q) override;
    ECPImpl& operator*=(const Integer& k) override;
    std::unique_ptr<ECPImpl> SimultaneousMultiple(const ECPImpl& q, const Integer& k, const Integer& l) const override;

    void Add(const ECPImpl& q) override { *this += q; }
    void Double() override { GetCurve().Double(point_); }
    void Negate() override { GetCurve().Negate(point_); }
    // BinaryCurve::AddAffine reads x and y alone, so the coordinates have to be normalized on both
    // sides.
    void AddAffine(const ECPImpl& q) override;

    // Infinity reads as (0, 0). A finite point may have x = 0 too, so IsZero() is the test for
    // infinity.
    Integer GetX() const override { return IsZero() ? 0 : point_.Affine().x.ToInteger(); }
    Integer GetY() const override { return IsZero() ? 0 : point_.Affine().y.ToInteger(); }
    // The stored coordinates as they are: the same point can have many such triples.
    Integer GetProjectiveX() const override { return point_.x.ToInteger(); }
    Integer GetProjectiveY() const override { return point_.y.ToInteger(); }
    Integer GetProjectiveZ() const override { return point_.z.ToInteger(); }

    bool IsOnCurve() const override { return GetCurve().Contains(point_); }
    bool IsZero() const override { return point_.IsZero(); }
    void SetZero() override { point_ = GetCurve().Infinity(); }
    bool Normalize() override;

private:
    using Point = typename Curve::Point;

    const Curve& GetCurve() const { return points_->GetCurve(); }
    Point Operand(const ECPImpl& q, const char* where) const;

    // The order of these members matters, as the constructor derives each from the one before.
    ECPGroup group_;
    const PointGroup<Curve>* points_;  ///< Lives as long as group_.
    Point point_;
};

using ECPImplP = CurvePoint<PrimeCurve>;
using ECPImpl2M = CurvePoint<BinaryCurve>;

extern template class CurvePoint<PrimeCurve>;
extern template class CurvePoint<BinaryCurve>;

}  // namespace tul
