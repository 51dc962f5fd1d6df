#pragma once

#include <memory>

#include "lib/core/allocation.h"
#include "lib/math/ec/binary_curve.h"
#include "lib/math/ec/ecp_group.h"
#include "lib/math/ec/point_group.h"
#include "lib/math/ec/prime_curve.h"

namespace tul {

/// A domain over either kind of field: a shared PointGroup and the name under which it was asked for.
template <class Curve>
class CurveDomain final : public ECPGroupImpl {
public:
    explicit CurveDomain(const NamedCurve& row);
    explicit CurveDomain(const Blob& der) { Import(der); }
    /// An unnamed domain, taken on trust.
    explicit CurveDomain(const DomainParameters& parameters);

    std::unique_ptr<ECPGroupImpl> Clone() const override { return tulnew<CurveDomain>(*this); }
    void Import(const Blob& der) override;
    Blob Export(PointFormat format) const override;
    bool operator==(const ECPGroupImpl& other) const override;

    const DomainParameters& GetParameters() const override { return points_->Parameters(); }
    const char* GetCurveName() const override { return row_ ? row_->name : nullptr; }
    std::int32_t GetCurveId() const override { return row_ ? row_->id : 0; }
    Integer GetFieldSize() const override { return points_->GetCurve().FieldSize(); }
    FieldType GetType() const override { return Curve::kType; }

    const PointGroup<Curve>& Points() const { return *points_; }

private:
    std::shared_ptr<const PointGroup<Curve>> points_;
    const NamedCurve* row_ = nullptr;
};

using ECPGroupImplP = CurveDomain<PrimeCurve>;
using ECPGroupImpl2M = CurveDomain<BinaryCurve>;

extern template class CurveDomain<PrimeCurve>;
extern template class CurveDomain<BinaryCurve>;

/// An unnamed domain over GF(p) that has passed the validation of SEC 1. Throws BadException with the first test that
/// fails.
std::unique_ptr<ECPGroupImplP> CreateValidatedDomain(const DomainParameters& parameters);

}  // namespace tul
