#pragma once

#include "lib/math/ec/element_limbs.h"
#include "lib/math/integer.h"
#include "lib/math/modulo_ring.h"

namespace tul {

/// An element of GF(p) in Montgomery form: the lean counterpart of Modulo for the curve formulas. It checks nothing and
/// does not keep its ring alive, whose modulus must be odd and fit in ElementLimbs.
class GFp {
public:
    /// The value, reduced into the ring.
    GFp(const ModuloRingImpl& ring, Integer value);

    Integer ToInteger() const;

    bool IsZero() const { return limbs_.IsZero(); }
    bool IsOne() const { return limbs_.Equals(field_->One()); }
    bool operator==(const GFp& y) const { return limbs_.Equals(y.limbs_); }

    GFp operator+(const GFp& y) const;
    GFp operator-(const GFp& y) const;
    GFp operator*(const GFp& y) const;
    GFp operator-() const;
    GFp Squared() const;
    GFp Doubled() const { return *this + *this; }
    GFp Halved() const;
    /// Throws like Integer::SetInverseMod.
    GFp Inverse() const;

private:
    explicit GFp(const words::Montgomery& field) : field_(&field), limbs_(field.Size()) {}

    const words::Montgomery* field_;
    ElementLimbs limbs_;
};

}  // namespace tul
