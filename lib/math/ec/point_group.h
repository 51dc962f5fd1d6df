#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "lib/math/ec/ecp_group.h"
#include "lib/math/exponentiation.h"

namespace tul {

/// The points of a curve as a group with a base point: all that a domain computes with. Equal domains may share one,
/// also between threads, because nothing in it changes but the base-point table, which is built once.
template <class Curve>
class PointGroup {
public:
    using Point = typename Curve::Point;

    PointGroup(DomainParameters parameters, Curve curve)
        : parameters_(std::move(parameters)),
          curve_(std::move(curve)),
          base_(AffinePoint(parameters_.baseX, parameters_.baseY)) {}
    explicit PointGroup(const DomainParameters& parameters)
        : PointGroup(parameters, Curve(parameters.modulus, parameters.a, parameters.b)) {}

    const DomainParameters& Parameters() const { return parameters_; }
    const Curve& GetCurve() const { return curve_; }
    const Point& Base() const { return base_; }

    Point AffinePoint(const Integer& x, const Integer& y) const {
        return curve_.AffinePoint(curve_.FromInteger(x), curve_.FromInteger(y));
    }

    /// The curve's additions, extended to the point at infinity.
    void Add(Point& p, const Point& q) const { AddWith(&Curve::Add, p, q); }
    void AddAffine(Point& p, const Point& q) const { AddWith(&Curve::AddAffine, p, q); }

    /// k * p by the fastest method for p.
    Point Multiply(const Point& p, const Integer& k) const {
        if (k.IsZero()) return curve_.Infinity();
        if (IsBase(p)) return MultiplyFixedBase(k % parameters_.order);
        Point product = MultiplyWindowNaf(p, k);
        if (k.IsNegative()) curve_.Negate(product);
        return product;
    }

    /// |k| * p. Unlike Multiply it does not trust the order of the base point.
    Point MultiplyWindowNaf(const Point& p, const Integer& k) const {
        Law law{*this};
        return exponentiation::WindowNafPower(law, p, k);
    }

    /// |k| * p + |l| * q.
    Point SimultaneousMultiple(const Point& p, const Point& q, const Integer& k, const Integer& l) const {
        Law law{*this};
        return exponentiation::SimultaneousPower(law, p, q, k, l);
    }

private:
    /// The group law in the words of the exponentiation methods.
    struct Law {
        using Element = Point;

        Point Identity() const { return group.curve_.Infinity(); }
        void Multiply(Point& p, const Point& q) const { group.Add(p, q); }
        void Square(Point& p) const { group.curve_.Double(p); }
        void Invert(Point& p) const { group.curve_.Negate(p); }

        const PointGroup& group;
    };

    // The table takes k modulo the order, which an imported domain need not have right; so which points count as G
    // decides results.
    bool IsBase(const Point& p) const { return (Curve::kBaseTableForAnyZ || p.z.IsOne()) && p == base_; }

    void AddWith(void (Curve::*add)(Point&, const Point&) const, Point& p, const Point& q) const {
        if (p.IsZero()) {
            p = q;
        } else if (!q.IsZero()) {
            (curve_.*add)(p, q);
        }
    }

    Point MultiplyFixedBase(const Integer& s) const {
        Law law{*this};
        return exponentiation::FixedBasePower(law, GetPrecomputedTable(), s);
    }

    /// 2^(32i) * G for each word of the order.
    const std::vector<Point>& GetPrecomputedTable() const {
        std::call_once(tableBuilt_, [this] {
            Law law{*this};
            table_.assign(1, base_);
            exponentiation::ExtendBaseTable(law, table_, parameters_.order.WordCount());
        });
        return table_;
    }

    DomainParameters parameters_;
    Curve curve_;
    Point base_;
    mutable std::once_flag tableBuilt_;
    mutable std::vector<Point> table_;
};

}  // namespace tul
