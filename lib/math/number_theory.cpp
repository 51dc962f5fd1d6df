#include <algorithm>
#include <utility>

#include "lib/core/exceptions.h"
#include "lib/math/integer.h"

// The gcd routines are the binary ones (Handbook of Applied Cryptography, 14.54 and 14.61). They work in place, so
// their loops stop allocating once each number has reached its full size.

namespace tul {
namespace {

// Divides a number that is not zero by two until it is odd; returns how often.
std::size_t MakeOdd(Integer& x) {
    const std::size_t twos = x.TrailingZeroBits();
    x >>= twos;
    return twos;
}

std::size_t CommonTwos(const Integer& a, const Integer& b) {
    return std::min(a.TrailingZeroBits(), b.TrailingZeroBits());
}

// The Kronecker symbol (2/n) for an odd n.
int SymbolOfTwo(const Integer& n) {
    return n.GetBit(1) == n.GetBit(2) ? 1 : -1;
}

// value = u * x + v * y for the two operands x and y of an extended gcd.
struct Combination {
    void MakeOdd(const Integer& x, const Integer& y) {
        for (std::size_t twos = tul::MakeOdd(value); twos > 0; --twos) {
            if (u.IsOdd() || v.IsOdd()) {
                u += y;
                v -= x;
            }
            u >>= 1;
            v >>= 1;
        }
    }

    void operator-=(const Combination& other) {
        value -= other.value;
        u -= other.u;
        v -= other.v;
    }

    Integer value;
    Integer u;
    Integer v;
};

// value = v * y modulo the odd number x.
struct Multiple {
    void MakeOdd(const Integer& x, const Integer&) {
        for (std::size_t twos = tul::MakeOdd(value); twos > 0; --twos) {
            if (v.IsOdd()) v -= x;
            v >>= 1;
        }
    }

    void operator-=(const Multiple& other) {
        value -= other.value;
        v -= other.v;
    }

    Integer value;
    Integer v;
};

// Runs two rows that start at x and at y > 0, not both even, down to the one whose value is gcd(x, y).
template <class Row>
Row ReduceToGcd(Row first, Row second) {
    const Integer x = first.value;
    const Integer y = second.value;
    while (!first.value.IsZero()) {
        first.MakeOdd(x, y);
        second.MakeOdd(x, y);
        if (first.value >= second.value) {
            first -= second;
        } else {
            second -= first;
        }
    }
    return second;
}

}  // namespace

Integer& Integer::SetGCD(const Integer& a, const Integer& b) {
    if (a.IsZero() || b.IsZero()) return *this = (a + b).Abs();

    const std::size_t twos = CommonTwos(a, b);
    Integer larger = a.Abs();
    Integer smaller = b.Abs();
    MakeOdd(smaller);
    while (!larger.IsZero()) {
        MakeOdd(larger);
        if (larger < smaller) std::swap(larger, smaller);
        larger -= smaller;
    }
    return *this = std::move(smaller) << twos;
}

Integer& Integer::SetExtendedGCD(const Integer& a, const Integer& b, Integer& u, Integer& v) {
    Combination gcd{b.Abs(), 0, 1};
    if (!a.IsZero() && b.IsZero()) {
        gcd = {a.Abs(), 1, 0};
    } else if (!a.IsZero()) {
        const std::size_t twos = CommonTwos(a, b);
        gcd = ReduceToGcd(Combination{a.Abs() >> twos, 1, 0}, Combination{b.Abs() >> twos, 0, 1});
        gcd.value <<= twos;
    }
    if (a.IsNegative()) gcd.u.Negate();
    if (b.IsNegative()) gcd.v.Negate();
    u = std::move(gcd.u);
    v = std::move(gcd.v);
    return *this = std::move(gcd.value);
}

Integer& Integer::SetHalfExtendedGCD(const Integer& a, const Integer& y, Integer& c) {
    Multiple gcd{a.Abs(), 0};
    if (!y.IsZero()) gcd = ReduceToGcd(std::move(gcd), Multiple{y.Abs(), 1});
    if (y.IsNegative()) gcd.v.Negate();
    c = std::move(gcd.v);
    return *this = std::move(gcd.value);
}

Integer Integer::InverseMod(const Integer& m) const {
    constexpr auto kWhere = "Integer::SetInverseMod";
    if (IsZero()) throw OutOfRangeException("zero is not invertible", kWhere);
    if (m.Sign() <= 0) throw OutOfRangeException("invalid modulus", kWhere);

    const Integer value = *this % m;
    Integer gcd;
    Integer inverse;
    if (m.IsOdd()) {
        gcd.SetHalfExtendedGCD(m, value, inverse);
    } else if (value.IsOdd()) {
        Integer unused;
        gcd.SetExtendedGCD(m, value, unused, inverse);
    }
    if (!gcd.IsOne()) throw BadException("not invertible", kWhere);
    return std::move(inverse) % m;
}

Integer& Integer::SetInverseMod(const Integer& m) {
    return *this = InverseMod(m);
}

Integer Integer::SquareRoot() const {
    if (IsNegative()) throw BadException("Square Root: negative argument", "Integer::SetSquareRoot");
    if (IsZero()) return {};

    // Newton's iteration falls from any start above the root until it reaches the root.
    Integer root = PowerOfTwo((BitLength() + 1) / 2);
    for (;;) {
        Integer next = (*this / root + root) >> 1;
        if (next >= root) return root;
        root = std::move(next);
    }
}

Integer& Integer::SetSquareRoot() {
    return *this = SquareRoot();
}

// H. Cohen, A Course in Computational Algebraic Number Theory, algorithm 1.4.10.
int KroneckerJacobiSymbol(Integer a, Integer b) {
    if (b.IsZero()) return a.Abs().IsOne() ? 1 : 0;
    if (!a.IsOdd() && !b.IsOdd()) return 0;

    int symbol = MakeOdd(b) % 2 == 0 ? 1 : SymbolOfTwo(a);
    while (!a.IsZero()) {
        if (MakeOdd(a) % 2 == 1) symbol *= SymbolOfTwo(b);
        if (a.GetBit(1) && b.GetBit(1)) symbol = -symbol;
        b %= a;
        std::swap(a, b);
    }
    return b.IsOne() ? symbol : 0;
}

}  // namespace tul
