#pragma once

/// The routines behind Montgomery, written once for whatever is known of the modulus at compile time.

#include "lib/math/words/montgomery.h"
#include "lib/math/words/schoolbook.h"
#include "lib/math/words/words.h"

namespace tul::words {

/// -1/m mod 2^64 for an odd m.
constexpr Limb MontgomeryConstant(Limb m) {
    // m is its own inverse modulo 8, and each Newton step doubles the number of correct bits.
    Limb inverse = m;
    for (int step = 0; step < 5; ++step) inverse *= 2 - m * inverse;
    return 0 - inverse;
}

/// `Modulus` is made from the Montgomery object and gives `size`, `limbs` and `constant`, each of which may be static.
template <class Modulus>
class MontgomeryKernels {
public:
    static constexpr Montgomery::Kernels Table() { return {Add, Subtract, Multiply, Square}; }

private:
    using Size = std::remove_const_t<decltype(Modulus::size)>;

    [[gnu::flatten]] static void Add(const Montgomery& ring, Limb* r, const Limb* a, const Limb* b) {
        const Modulus m(ring);
        Limb carry = 0;
        For<Size>(0, m.size, [&](std::size_t i) { r[i] = AddWithCarry(a[i], b[i], carry); });
        AddModulusIf(m, r, SubtractModulus(m, r, r) - carry);
    }

    [[gnu::flatten]] static void Subtract(const Montgomery& ring, Limb* r, const Limb* a, const Limb* b) {
        const Modulus m(ring);
        Limb borrow = 0;
        For<Size>(0, m.size, [&](std::size_t i) { r[i] = SubtractWithBorrow(a[i], b[i], borrow); });
        AddModulusIf(m, r, borrow);
    }

    static void Multiply(const Montgomery& ring, Limb* r, const Limb* a, const Limb* b, Limb* work) {
        const Modulus m(ring);
        if constexpr (std::is_integral_v<Size>) {
            MulWords(work, {a, m.size}, {b, m.size}, work + 2 * m.size);
        } else {
            MulWordsSchoolbook(work, a, b, m.size);
        }
        MontgomeryReduce(m, r, work);
    }

    static void Square(const Montgomery& ring, Limb* r, const Limb* a, Limb* work) {
        const Modulus m(ring);
        if constexpr (std::is_integral_v<Size>) {
            SquareWords(work, {a, m.size}, work + 2 * m.size);
        } else {
            SquareWordsSchoolbook(work, a, m.size);
        }
        MontgomeryReduce(m, r, work);
    }

    // r = t / R mod m. Adds the multiple of m that clears the low half of t, whose limbs give way to the multiplier's.
    [[gnu::flatten]] static void MontgomeryReduce(const Modulus m, Limb* r, Limb* t) {
        const std::size_t n = m.size;
        Column column;
        For<Size>(0, n, [&](std::size_t k) {
            column.Add(t[k]);
            column.Add(SumProducts<Size>(t, m.limbs, k, 0, k));
            t[k] = column.Lowest() * m.constant;
            column.AddProduct(t[k], m.limbs[0]);
            column.Shift();
        });
        For<Size>(n, 2 * n, [&](std::size_t k) {
            column.Add(t[k]);
            column.Add(SumProducts<Size>(t, m.limbs, k, k - n + 1, n));
            t[k] = column.Shift();
        });

        // The high half, with the carry, is below 2m. Whether m comes off it must not show in a branch.
        const Limb keep = column.Lowest() - SubtractModulus(m, t, t + n);
        For<Size>(0, n, [&](std::size_t i) { r[i] = (t[n + i] & keep) | (t[i] & ~keep); });
    }

    // r = a - m; returns the borrow.
    static Limb SubtractModulus(const Modulus& m, Limb* r, const Limb* a) {
        Limb borrow = 0;
        For<Size>(0, m.size, [&](std::size_t i) { r[i] = SubtractWithBorrow(a[i], m.limbs[i], borrow); });
        return borrow;
    }

    static void AddModulusIf(const Modulus& m, Limb* r, Limb condition) {
        const Limb mask = 0 - condition;
        Limb carry = 0;
        For<Size>(0, m.size, [&](std::size_t i) { r[i] = AddWithCarry(r[i], m.limbs[i] & mask, carry); });
    }
};

}  // namespace tul::words
