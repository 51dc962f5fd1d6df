#include <algorithm>
#include <bit>

#include "lib/math/words/schoolbook.h"
#include "lib/math/words/words.h"

namespace tul::words {
namespace {

// r -= a * w; returns what is left to subtract from the limb above.
Limb SubtractMultiple(Limb* r, Words a, Limb w) {
    Limb carry = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Limb product = MultiplyAdd(a[i], w, 0, carry);
        carry += r[i] < product;
        r[i] -= product;
    }
    return carry;
}

// Columns `begin` to `end` - 1 of a * b, without the carries from the columns below.
void MulWordsPart(Limb* r, Words a, Words b, std::size_t begin, std::size_t end) {
    Column column;
    for (std::size_t k = begin; k < end; ++k) {
        column.Add(
            SumProducts<std::size_t>(a.data(), b.data(), k, FirstInColumn(k, b.size()), std::min(k + 1, a.size())));
        *r++ = column.Shift();
    }
}

}  // namespace

Limb DivideWordsByWord(Limb* r, Words a, Limb w) {
    Limb remainder = 0;
    for (std::size_t i = a.size(); i-- > 0;) r[i] = DivideStep(remainder, a[i], w);
    return remainder;
}

Limb RemainderByWord(Words a, Limb w) {
    Limb remainder = 0;
    for (std::size_t i = a.size(); i-- > 0;) DivideStep(remainder, a[i], w);
    return remainder;
}

// Knuth's Algorithm D.
void DivideWords(Limb* q, Limb* a, std::size_t size, Words b, Limb* work) {
    const std::size_t n = b.size();
    const std::size_t shift = std::countl_zero(b.back());
    ShiftWordsLeft(work, b, shift);
    a[size] = ShiftWordsLeft(a, {a, size}, shift);
    const Words divisor(work, n);

    for (std::size_t j = size - n + 1; j-- > 0;) {
        const std::span<Limb> window(a + j, n + 1);
        // With the divisor's top bit set, this estimate is at most two too large.
        Limb top = window[n];
        Limb digit = top < divisor.back() ? DivideStep(top, window[n - 1], divisor.back()) : ~Limb{0};

        Limb negative = 0;
        window[n] = SubtractWithBorrow(window[n], SubtractMultiple(window.data(), divisor, digit), negative);
        for (; negative; --digit) negative -= AddWords(window.data(), window, divisor);
        q[j] = digit;
    }
    ShiftWordsRight(a, {a, n}, shift);
}

// Handbook of Applied Cryptography, algorithm 14.42.
void BarrettReduce(Limb* r, const Limb* x, Words m, Words mu, Limb* work) {
    const std::size_t k = m.size();
    // The quotient is estimated from column k + 1 up; two more columns keep the error of the dropped carries below 1.
    MulWordsPart(work, {x + k - 1, k + 1}, mu, k - 1, 2 * k + 2);
    const Words quotient(work + 2, k + 1);

    const std::span<Limb> rest(work + k + 3, k + 1);
    MulWordsPart(rest.data(), quotient, m, 0, k + 1);
    SubtractWords(rest.data(), {x, k + 1}, rest);
    while (CompareWords(Trimmed(rest), m) >= 0) SubtractWords(rest.data(), rest, m);
    std::copy_n(rest.data(), k, r);
}

}  // namespace tul::words
