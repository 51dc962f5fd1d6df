#pragma once

#include <optional>

#include "lib/math/ec/prime_field.h"
#include "lib/math/ec/projective_point.h"

namespace tul {

/// The curve y^2 = x^3 + ax + b over GF(p), with its group law. BinaryCurve has the same operations; everything that
/// the two have in common is a template over them. Elements and points are valid while a copy of their curve lives.
class PrimeCurve {
public:
    using Element = GFp;
    using Point = ProjectivePoint<GFp>;

    static constexpr FieldType kType = FieldType::Prime;
    static constexpr CurvePlaces kPlaces{
        .importDomain = "ECPGroupImplP::Import",
        .importPoint = "ECPImplP::Import",
        .exportPoint = "ECPImplP::Export",
        .add = "ECPImplP::operator+=",
        .subtract = "ECPImplP::operator-=",
        .simultaneousMultiple = "ECPImplP::SimultaneousMultiple",
    };
    /// Only the base point with z = 1 is multiplied from the table, as domains over GF(p) have always done.
    static constexpr bool kBaseTableForAnyZ = false;

    /// Throws OutOfRangeException unless p is positive, odd and at most kMaxFieldBits long.
    PrimeCurve(const Integer& p, const Integer& a, const Integer& b);

    bool operator==(const PrimeCurve& other) const;

    Integer FieldSize() const { return ring_->GetModulus(); }
    std::size_t ElementBytes() const { return ring_->GetModulus().ByteLength(); }
    GFp FromInteger(const Integer& value) const { return {*ring_, value}; }
    /// A coordinate of an encoded point. Throws OutOfRangeException unless it is below p.
    GFp FromBytes(ByteView bytes) const;

    Point Infinity() const { return {zero_, one_, zero_}; }
    Point AffinePoint(const GFp& x, const GFp& y) const { return {x, y, one_}; }
    bool Contains(const Point& p) const;

    void Negate(Point& p) const;
    void Double(Point& p) const;
    /// The two additions take finite points; q may be p. AddAffine takes z for 1 and keeps it.
    void Add(Point& p, const Point& q) const;
    void AddAffine(Point& p, const Point& q) const;

    /// The bit that tells the two points with this x apart.
    bool CompressionBit(const GFp& x, const GFp& y) const;
    /// The y for an x and that bit. An x without a point throws the BadException of Modulo::SetSquareRoot.
    std::optional<GFp> Decompress(const GFp& x, bool bit) const;

private:
    ModuloRing ring_;
    GFp zero_;
    GFp one_;
    GFp a_;
    GFp b_;
    bool aIsMinusThree_;
};

}  // namespace tul
