/*
 * Implements the arithmetic of y^2 = x^3 + ax + b over GF(p), in projective coordinates and, for
 * points with z = 1, in affine ones. Add and AddAffine expect that neither operand is the point at
 * infinity; PointGroup deals with that case before calling them. Add passes equal points on to
 * Double, which handles infinity itself. Contains and Decompress serve the decoding of points.
 */
#include "lib/math/ec/prime_curve.h"

#include "lib/core/exceptions.h"
#include "lib/math/modulo.h"

namespace tul {
namespace {

ModuloRing CreateField(const Integer& p) {
    // The ring has its own complaint about a modulus that is not positive.
    if (p.Sign() > 0 && (!p.IsOdd() || p.BitLength() > kMaxFieldBits)) {
        // The modulus must be odd because Add halves a field element, and 2 has no inverse modulo
        // an even number.
        throw OutOfRangeException("parameters are out of range", "ECPGroupImplP::ECPGroupImplP");
    }
    return CreateModuloRing(p);
}

GFp Tripled(const GFp& x) {
    return x.Doubled() + x;
}

}  // namespace

PrimeCurve::PrimeCurve(const Integer& p, const Integer& a, const Integer& b)
    : ring_(CreateField(p)),
      zero_(FromInteger(0)),
      one_(FromInteger(1)),
      a_(FromInteger(a)),
      b_(FromInteger(b)),
      aIsMinusThree_(a_ == FromInteger(-3)) {}

bool PrimeCurve::operator==(const PrimeCurve& other) const {
    // The moduli come first, so that coefficients are compared only between equal fields.
    return ring_->GetModulus() == other.ring_->GetModulus() && a_ == other.a_ && b_ == other.b_;
}

GFp PrimeCurve::FromBytes(ByteView bytes) const {
    const Integer value = Integer::FromOctetString(bytes);
    // Reducing instead would give a point several encodings: with p = 23, the byte 24 would mean
    // the same coordinate as 1.
    if (value >= ring_->GetModulus()) throw OutOfRangeException("Invalid Blob: Number > Modulus", "Modulo::Import");
    return FromInteger(value);
}

bool PrimeCurve::Contains(const Point& p) const {
    if (p.IsZero()) return true;
    const GFp z2 = p.z.Squared();
    const GFp z4 = z2.Squared();
    // This is the curve equation multiplied by z^6, y^2 = x^3 + a x z^4 + b z^6, which avoids an
    // inversion.
    return p.y.Squared() == (p.x.Squared() + a_ * z4) * p.x + b_ * z4 * z2;
}

void PrimeCurve::Negate(Point& p) const {
    if (!p.IsZero()) p.y = -p.y;
}

// IEEE 1363, A.10.4.
void PrimeCurve::Double(Point& p) const {
    // A point with y = 0 is its own negative, so its double is the point at infinity.
    if (p.IsZero() || p.y.IsZero()) {
        p = Infinity();
        return;
    }
    const GFp m = [&] {
        if (a_.IsZero()) return Tripled(p.x.Squared());
        const GFp z2 = p.z.Squared();
        // For a = -3, 3x^2 + az^4 factors into 3(x - z^2)(x + z^2), which saves work.
        return aIsMinusThree_ ? Tripled((p.x - z2) * (p.x + z2)) : Tripled(p.x.Squared()) + a_ * z2.Squared();
    }();
    const GFp twoY2 = p.y.Squared().Doubled();
    const GFp s = (p.x * twoY2).Doubled();

    // The order matters: z needs the old y, and y needs the new x.
    p.z = (p.y * p.z).Doubled();
    p.x = m.Squared() - s.Doubled();
    p.y = m * (s - p.x) - twoY2.Squared().Doubled();
}

// IEEE 1363, A.10.5.
void PrimeCurve::Add(Point& p, const Point& q) const {
    const auto [u1, s1] = p.ScaledBy(q.z);
    const auto [u2, s2] = q.ScaledBy(p.z);
    const GFp w = u1 - u2;
    const GFp r = s1 - s2;
    // Equal u means equal affine x. If s agrees too, the points are the same and the formulas
    // below would wrongly give z = 0, so Double takes over; otherwise they are opposites.
    if (w.IsZero()) {
        if (r.IsZero()) return Double(p);
        p = Infinity();
        return;
    }
    const GFp w2 = w.Squared();
    const GFp tw2 = (u1 + u2) * w2;

    p.z = q.z.IsOne() ? p.z * w : p.z * q.z * w;
    p.x = r.Squared() - tw2;
    p.y = ((tw2 - p.x.Doubled()) * r - (s1 + s2) * w2 * w).Halved();
}

void PrimeCurve::AddAffine(Point& p, const Point& q) const {
    const bool tangent = p.x == q.x;
    // Besides catching opposite points, this ensures that neither inversion below gets a zero.
    if (tangent && (p.y != q.y || q.y.IsZero())) {
        p = Infinity();
        return;
    }
    // On y^2 = x^3 + x + 1 with p = 23, doubling (3, 10) gives the slope 28 / 20 = 6, then x = 36
    // - 6 = 7 and y = 6 * (3 - 7) - 10 = 12.
    const GFp slope =
        tangent ? (Tripled(p.x.Squared()) + a_) * p.y.Doubled().Inverse() : (p.y - q.y) * (p.x - q.x).Inverse();
    const GFp x = slope.Squared() - p.x - q.x;
    // If p and q are the same object, q.x must still hold the old value here, so the new x waits
    // in a local.
    p.y = slope * (q.x - x) - q.y;
    p.x = x;
}

bool PrimeCurve::CompressionBit(const GFp&, const GFp& y) const {
    return y.ToInteger().IsOdd();
}

std::optional<GFp> PrimeCurve::Decompress(const GFp& x, bool bit) const {
    const GFp ySquared = (x.Squared() + a_) * x + b_;
    const GFp y = FromInteger(Modulo(ring_, ySquared.ToInteger()).SetSquareRoot().GetValue());
    // As p is odd, the roots y and p - y differ in parity unless y is 0: of 10 and 13 modulo 23, a
    // set bit selects 13.
    return CompressionBit(x, y) == bit ? y : -y;
}

}  // namespace tul
