#pragma once

#include <memory>

#include "lib/math/ec/ecp_group.h"

namespace tul {

/// A point in projective coordinates: (X, Y, Z) is the affine point (X/Z^2, Y/Z^3), or the point at infinity if Z is 0.
/// An operand on another curve throws BadException. Threads may share a point that nobody changes.
class ECPImpl {
public:
    virtual ~ECPImpl() = default;
    virtual std::unique_ptr<ECPImpl> Clone() const = 0;
    virtual ECPGroup GetGroup() const = 0;

    /// Decodes any PointFormat. Throws BadException, and changes nothing, unless the bytes are a point of the curve.
    virtual void Import(ByteView encoded) = 0;
    /// Coordinates have the byte length of the field. The point at infinity is the single byte 00 in every format.
    virtual Blob Export(PointFormat format) const = 0;

    /// The same point on an equal curve, whatever the coordinates.
    virtual bool operator==(const ECPImpl& q) const = 0;

    virtual ECPImpl& operator+=(const ECPImpl& q) = 0;
    virtual ECPImpl& operator-=(const ECPImpl& q) = 0;
    /// Multiples of the base point come from a table and take k modulo its order; over GF(p) only if z is 1.
    virtual ECPImpl& operator*=(const Integer& k) = 0;
    /// k * this + l * q. Throws BadException for a negative factor or if q belongs to another domain object.
    virtual std::unique_ptr<ECPImpl> SimultaneousMultiple(const ECPImpl& q, const Integer& k,
                                                          const Integer& l) const = 0;

    /// The group law in projective coordinates, without an inversion.
    virtual void Add(const ECPImpl& q) = 0;
    virtual void Double() = 0;
    virtual void Negate() = 0;
    /// The group law for points with Z = 1, which it keeps at the price of an inversion.
    virtual void AddAffine(const ECPImpl& q) = 0;
    void DoubleAffine() { AddAffine(*this); }

    /// The affine coordinates; 0 for the point at infinity. Each takes an inversion unless Z is 1.
    virtual Integer GetX() const = 0;
    virtual Integer GetY() const = 0;
    virtual Integer GetProjectiveX() const = 0;
    virtual Integer GetProjectiveY() const = 0;
    virtual Integer GetProjectiveZ() const = 0;

    /// True for the point at infinity too.
    virtual bool IsOnCurve() const = 0;
    /// Whether this is the point at infinity.
    virtual bool IsZero() const = 0;
    virtual void SetZero() = 0;
    /// Makes Z = 1. False if it was 1 already or the point is at infinity.
    virtual bool Normalize() = 0;
};

/// A point on a curve, as a value that keeps its domain alive. `->` leads to the operations of ECPImpl.
class ECP {
public:
    /// No point: `->` throws NullPointerException.
    ECP() = default;
    /// The point at infinity.
    explicit ECP(const ECPGroup& group);
    /// See ECPImpl::Import.
    ECP(const ECPGroup& group, ByteView encoded);
    /// The affine point (x, y), which is not tested against the curve.
    ECP(const ECPGroup& group, const Integer& x, const Integer& y);

    ECP(const ECP& other);
    ECP& operator=(const ECP& other);
    ECP(ECP&&) = default;
    ECP& operator=(ECP&&) = default;

    explicit operator bool() const { return point_ != nullptr; }
    ECPImpl& operator*();
    const ECPImpl& operator*() const;
    ECPImpl* operator->() { return &**this; }
    const ECPImpl* operator->() const { return &**this; }

    ECPGroup GetGroup() const { return (*this)->GetGroup(); }
    Integer GetX() const { return (*this)->GetX(); }
    Integer GetY() const { return (*this)->GetY(); }

    /// Two empty points are equal.
    bool operator==(const ECP& q) const;

    ECP& operator+=(const ECP& q);
    ECP& operator-=(const ECP& q);
    ECP& operator*=(const Integer& k);
    ECP operator-() const;

    /// k * p + l * q for factors that are not negative. Both points must come from copies of one ECPGroup: unequal
    /// curves throw LogicalException, equal but separately constructed ones BadException.
    static ECP SimultaneousMultiple(const ECP& p, const ECP& q, const Integer& k, const Integer& l);

private:
    std::unique_ptr<ECPImpl> point_;
};

ECP operator+(ECP p, const ECP& q);
ECP operator-(ECP p, const ECP& q);
ECP operator*(ECP p, const Integer& k);

}  // namespace tul
