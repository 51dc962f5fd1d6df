#pragma once

#include <optional>

#include "lib/math/ec/binary_field.h"
#include "lib/math/ec/projective_point.h"

namespace tul {

/// The curve y^2 + xy = x^3 + ax^2 + b over GF(2^m), with its group law. See PrimeCurve for the operations.
class BinaryCurve {
public:
    using Element = GF2;
    using Point = ProjectivePoint<GF2>;

    static constexpr FieldType kType = FieldType::Binary;
    static constexpr CurvePlaces kPlaces{
        .importDomain = "ECPGroupImpl2M::Import",
        .importPoint = "ECPImpl2M::Import",
        .exportPoint = "ECPImpl2M::Export",
        .add = "ECPImpl2M::operator+=",
        .subtract = "ECPImpl2M::operator-=",
        .simultaneousMultiple = "ECPImpl::SimultaneousMultiple",
    };
    /// The base point is multiplied from the table in whatever coordinates it comes.
    static constexpr bool kBaseTableForAnyZ = true;

    /// Polynomials are numbers with bit i for x^i. Throws OutOfRangeException if they do not make a GF2FieldImpl and
    /// two of its elements.
    BinaryCurve(const Integer& f, const Integer& a, const Integer& b);

    bool operator==(const BinaryCurve& other) const { return a_ == other.a_ && b_ == other.b_; }

    Integer FieldSize() const { return Integer::PowerOfTwo(field_->Degree()); }
    std::size_t ElementBytes() const { return field_->ElementBytes(); }
    /// Both throw OutOfRangeException for a value with a bit from x^m up.
    GF2 FromInteger(const Integer& value) const { return FromBytes(value.Export()); }
    GF2 FromBytes(ByteView bytes) const;

    Point Infinity() const { return {zero_, one_, zero_}; }
    Point AffinePoint(const GF2& x, const GF2& y) const { return {x, y, one_}; }
    bool Contains(const Point& p) const;

    void Negate(Point& p) const;
    void Double(Point& p) const;
    void Add(Point& p, const Point& q) const;
    void AddAffine(Point& p, const Point& q) const;

    bool CompressionBit(const GF2& x, const GF2& y) const;
    /// Empty for an x without a point.
    std::optional<GF2> Decompress(const GF2& x, bool bit) const;

private:
    GF2Field field_;
    GF2 zero_;
    GF2 one_;
    GF2 a_;
    GF2 b_;
    GF2 c_;  ///< The fourth root of b.
};

}  // namespace tul
