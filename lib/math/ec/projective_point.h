#pragma once

namespace tul {

/// The coordinates of a point over either kind of field: (x, y, z) is the affine point (x/z^2, y/z^3), or the point at
/// infinity if z is zero.
template <class Element>
struct ProjectivePoint {
    bool IsZero() const { return z.IsZero(); }

    /// x and y as they would be if z were `factor` times as large.
    struct Scaled {
        Element x;
        Element y;

        bool operator==(const Scaled&) const = default;
    };
    Scaled ScaledBy(const Element& factor) const {
        if (factor.IsOne()) return {x, y};
        const Element square = factor.Squared();
        return {x * square, y * square * factor};
    }

    /// The affine coordinates of a finite point.
    Scaled Affine() const { return ScaledBy(z.IsOne() ? z : z.Inverse()); }

    /// The same point, whatever the coordinates.
    bool operator==(const ProjectivePoint& q) const {
        if (IsZero() || q.IsZero()) return IsZero() == q.IsZero();
        return ScaledBy(q.z) == q.ScaledBy(z);
    }

    Element x;
    Element y;
    Element z;
};

/// The places that the exceptions of a kind of curve name.
struct CurvePlaces {
    const char* importDomain;
    const char* importPoint;
    const char* exportPoint;
    const char* add;
    const char* subtract;
    const char* simultaneousMultiple;
};

}  // namespace tul
