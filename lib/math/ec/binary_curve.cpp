/*
 * Implements the group law of y^2 + xy = x^3 + ax^2 + b in characteristic 2, where adding and
 * subtracting are the same. Points carry (X, Y, Z) with x = X/Z^2 and y = Y/Z^3, so Double and Add
 * need no inversion, while AddAffine, CompressionBit and Decompress divide and work on plain x and
 * y. The constructor builds the field first, then derives from b the fourth root that Double and
 * Decompress use.
 */
#include "lib/math/ec/binary_curve.h"

#include "lib/core/allocation.h"

namespace tul {
namespace {

// Many curves have coefficients of 0 or 1.
GF2 TimesCoefficient(const GF2& coefficient, const GF2& x) {
    return coefficient.IsZero() ? coefficient : coefficient.IsOne() ? x : coefficient * x;
}

// Squaring m times changes nothing, so two squarings fewer take the root twice.
GF2 FourthRoot(GF2 x, std::size_t m) {
    // For m = 163 this makes 161 squarings; 1 is its own root and ends the loop early.
    for (std::size_t i = 2; i < m && !x.IsOne(); ++i) x.Square();
    return x;
}

}  // namespace

BinaryCurve::BinaryCurve(const Integer& f, const Integer& a, const Integer& b)
    : field_(tulnew<const GF2FieldImpl>(GF2FieldImpl::ImportFieldPoly(f.Export()))),
      zero_(field_),
      one_(FromInteger(1)),
      a_(FromInteger(a)),
      b_(FromInteger(b)),
      c_(FourthRoot(b_, field_->Degree())) {}

GF2 BinaryCurve::FromBytes(ByteView bytes) const {
    GF2 element(field_);
    element.Import(bytes);
    return element;
}

bool BinaryCurve::Contains(const Point& p) const {
    if (p.IsZero()) return true;
    const GF2 z2 = p.z.Squared();
    return (p.x * p.z + p.y) * p.y ==
           p.x.Squared() * (p.x + TimesCoefficient(a_, z2)) + TimesCoefficient(b_, (z2 * p.z).Squared());
}

void BinaryCurve::Negate(Point& p) const {
    // -(x, y) is (x, x + y), and over the denominator Z^3 that x is XZ.
    p.y += p.x * p.z;
}

// IEEE 1363, A.10.6.
void BinaryCurve::Double(Point& p) const {
    // A point with x = 0 is its own negative, so its double is infinity.
    if (p.IsZero() || p.x.IsZero()) {
        p = Infinity();
        return;
    }
    const GF2 x2 = p.x.Squared();
    const GF2 z2 = p.z.Squared();
    const GF2 yz = p.y * p.z;

    // z needs the old x and is set first; y then needs the new z and x.
    p.z = p.x * z2;
    (p.x += TimesCoefficient(c_, z2)).Square().Square();
    p.y = x2.Squared() * p.z + (p.z + x2 + yz) * p.x;
}

// IEEE 1363, A.10.7.
void BinaryCurve::Add(Point& p, const Point& q) const {
    const auto [u0, s0] = p.ScaledBy(q.z);
    const auto [u1, s1] = q.ScaledBy(p.z);
    const GF2 w = u0 + u1;
    const GF2 r = s0 + s1;
    // The x coordinates agree: with equal y this is a doubling, otherwise the points are opposite.
    if (w.IsZero()) {
        if (r.IsZero()) return Double(p);
        p = Infinity();
        return;
    }
    const GF2 l = p.z * w;
    const GF2 v = r * q.x + l * q.y;

    p.z = q.z.IsOne() ? l : l * q.z;
    const GF2 t = r + p.z;
    p.x = TimesCoefficient(a_, p.z.Squared()) + t * r + w.Squared() * w;
    p.y = t * p.x + v * l.Squared();
}

void BinaryCurve::AddAffine(Point& p, const Point& q) const {
    const bool tangent = p.x == q.x;
    if (tangent && (p.y != q.y || q.x.IsZero())) {
        p = Infinity();
        return;
    }
    const GF2 slope = tangent ? q.x + q.y * q.x.Inverse() : (p.y + q.y) * (p.x + q.x).Inverse();
    const GF2 x = slope.Squared() + slope + p.x + q.x + a_;
    p.y = slope * (q.x + x) + x + q.y;
    p.x = x;
}

bool BinaryCurve::CompressionBit(const GF2& x, const GF2& y) const {
    return !x.IsZero() && (y * x.Inverse()).LowestBit();
}

// SEC 1, 2.3.4: with y = xz the curve equation becomes z^2 + z = x + a + b / x^2.
std::optional<GF2> BinaryCurve::Decompress(const GF2& x, bool bit) const {
    // Here the equation is y^2 = b, so there is a single y and the bit does not matter.
    if (x.IsZero()) return c_.Squared();
    const GF2 z = (x + a_ + b_ * x.Inverse().Squared()).SolveQuadratic();
    if (z.IsZero()) return std::nullopt;
    // The roots z and z + 1 differ in the constant term, which the bit selects.
    return x * (z.LowestBit() == bit ? z : z + one_);
}

}  // namespace tul
