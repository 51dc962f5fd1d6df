#pragma once

/// Long multiplication, column by column. The size is a std::size_t, or a FixedSize for straight-line code.

#include <type_traits>

#include "lib/math/words/limb.h"

namespace tul::words {

template <std::size_t N>
using FixedSize = std::integral_constant<std::size_t, N>;

/// Calls step(i) for begin <= i < end. The loop disappears if the operands have a fixed size.
template <class Size, class Step>
[[gnu::always_inline]] inline void For(std::size_t begin, std::size_t end, Step step) {
    if constexpr (std::is_integral_v<Size>) {
#pragma GCC unroll 4
        for (std::size_t i = begin; i < end; ++i) step(i);
    } else {
#pragma GCC unroll 32
        for (std::size_t i = begin; i < end; ++i) step(i);
    }
}

/// The sum of a[i] * b[k - i] for begin <= i < end. It does not wait for the carry from the column before, so the
/// processor can work on several columns at once.
template <class Size>
[[gnu::always_inline]] inline Column SumProducts(const Limb* a, const Limb* b, std::size_t k, std::size_t begin,
                                                 std::size_t end) {
    Column sum;
    For<Size>(begin, end, [&](std::size_t i) { sum.AddProduct(a[i], b[k - i]); });
    return sum;
}

/// The first index of an operand that reaches column k when the other operand has n limbs.
constexpr std::size_t FirstInColumn(std::size_t k, std::size_t n) {
    return k < n ? 0 : k - n + 1;
}

/// r = a * b for operands of n limbs.
template <class Size>
[[gnu::flatten]] void MulWordsSchoolbook(Limb* r, const Limb* a, const Limb* b, Size n) {
    Column column;
    For<Size>(0, 2 * n, [&](std::size_t k) {
        column.Add(SumProducts<Size>(a, b, k, FirstInColumn(k, n), k < n ? k + 1 : std::size_t{n}));
        r[k] = column.Shift();
    });
}

/// r = a * a, forming each mixed product once.
template <class Size>
[[gnu::flatten]] void SquareWordsSchoolbook(Limb* r, const Limb* a, Size n) {
    Column column;
    For<Size>(0, 2 * n, [&](std::size_t k) {
        const Column mixed = SumProducts<Size>(a, a, k, FirstInColumn(k, n), (k + 1) / 2);
        column.Add(mixed);
        column.Add(mixed);
        if (k % 2 == 0) column.AddProduct(a[k / 2], a[k / 2]);
        r[k] = column.Shift();
    });
}

}  // namespace tul::words
