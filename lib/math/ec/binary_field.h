#pragma once

#include <memory>
#include <span>
#include <vector>

#include "lib/core/blob.h"
#include "lib/math/ec/element_limbs.h"
#include "lib/math/integer.h"

namespace tul {

/// A field GF(2^m) in polynomial basis, given by a trinomial or a pentanomial. The polynomial is not tested for being
/// irreducible; if it is not, some elements have no inverse, but every operation still ends.
class GF2FieldImpl {
public:
    static constexpr int kAbsent = -1;

    /// x^m + x^k1 + x^k2 + x^k3 + 1, or x^m + x^k1 + 1. Throws OutOfRangeException unless the exponents fall strictly
    /// from kMaxFieldBits at most to 1 at least.
    GF2FieldImpl(int m, int k1, int k2 = kAbsent, int k3 = kAbsent);

    /// The field of a polynomial in big-endian bytes. Throws OutOfRangeException if it has neither of the two forms.
    static GF2FieldImpl ImportFieldPoly(ByteView polynomial);
    /// The polynomial in `size` bytes or, for 0, in as few as it needs. Throws OutOfRangeException if it does not fit.
    Blob ExportFieldPoly(std::size_t size = 0) const;

    std::size_t Degree() const { return exponents_.front(); }
    std::size_t ElementBytes() const { return (Degree() + 7) / 8; }
    /// From m down to the 0 of the constant term.
    std::span<const std::size_t> Exponents() const { return exponents_; }

    bool operator==(const GF2FieldImpl&) const = default;

private:
    std::vector<std::size_t> exponents_;
};

using GF2Field = std::shared_ptr<const GF2FieldImpl>;

/// An element of GF(2^m). Elements of equal fields mix freely; combining others throws BadException. Arithmetic does
/// not allocate, and threads may share an element that nobody changes.
class GF2 {
public:
    /// Zero.
    explicit GF2(GF2Field field);

    /// Reads unsigned big-endian bytes. Throws OutOfRangeException if there are none or a bit from x^m up is set.
    void Import(ByteView bytes);
    /// Big-endian in `size` bytes or, for 0, in those of the field. Throws OutOfRangeException for fewer.
    Blob Export(std::size_t size = 0) const;
    Integer ToInteger() const { return Integer::FromLimbs(limbs_); }

    bool IsZero() const { return limbs_.IsZero(); }
    bool IsOne() const;
    /// The constant term.
    bool LowestBit() const { return limbs_[0] & 1; }
    bool operator==(const GF2& b) const { return InSameField(b) && limbs_.Equals(b.limbs_); }

    GF2& operator+=(const GF2& b);
    GF2& operator*=(const GF2& b);
    GF2& Square();
    /// Throws OutOfRangeException for an element without an inverse.
    GF2& SetInverse();

    GF2 operator+(const GF2& b) const;
    GF2 operator*(const GF2& b) const;
    GF2 Squared() const;
    GF2 Inverse() const;

    /// One of the two z with z^2 + z = this (the other is z + 1), or zero if there is none. For zero it is 1.
    GF2 SolveQuadratic() const;

private:
    bool InSameField(const GF2& b) const { return field_ == b.field_ || *field_ == *b.field_; }
    GF2& SetReduced(Limb* product);

    GF2Field field_;
    ElementLimbs limbs_;
};

}  // namespace tul
