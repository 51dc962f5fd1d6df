#include <algorithm>
#include <utility>

#include "lib/math/words/schoolbook.h"
#include "lib/math/words/words.h"

namespace tul::words {
namespace {

// Below this many limbs the additions of a Karatsuba step cost more than the product that it saves.
constexpr std::size_t kKaratsubaThreshold = 48;

// r += a * w; returns the limb above.
Limb AddMultiple(Limb* r, Words a, Limb w) {
    Limb carry = 0;
    for (std::size_t i = 0; i < a.size(); ++i) r[i] = MultiplyAdd(a[i], w, r[i], carry);
    return carry;
}

// r = |a - b| for b no longer than a; returns whether a < b.
bool Distance(Limb* r, Words a, Words b) {
    if (SubtractWords(r, a, b) == 0) return false;
    Limb borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) r[i] = SubtractWithBorrow(0, r[i], borrow);
    return true;
}

// r = a * b for operands of n limbs; a square if they are one array. Each level takes 2n + 3 limbs of scratch at most.
void MulWordsKaratsuba(Limb* r, const Limb* a, const Limb* b, std::size_t n, Limb* work) {
    const bool square = a == b;
    if (n < kKaratsubaThreshold) return square ? SquareWordsSchoolbook(r, a, n) : MulWordsSchoolbook(r, a, b, n);

    const std::size_t low = (n + 1) / 2;
    const std::size_t high = n - low;
    MulWordsKaratsuba(r, a, b, low, work);
    MulWordsKaratsuba(r + 2 * low, a + low, b + low, high, work);

    // a0 b1 + a1 b0 = a0 b0 + a1 b1 - (a0 - a1)(b0 - b1). Differences, unlike sums, are no longer than the halves.
    Limb* const cross = work;
    Limb* const aDistance = cross + 2 * low;
    Limb* const bDistance = square ? aDistance : aDistance + low;
    const bool aNegative = Distance(aDistance, {a, low}, {a + low, high});
    const bool bNegative = square ? aNegative : Distance(bDistance, {b, low}, {b + low, high});
    MulWordsKaratsuba(cross, aDistance, bDistance, low, work + 4 * low);

    const std::span<Limb> middle(aDistance, 2 * low + 1);
    middle.back() = AddWords(middle.data(), {r, 2 * low}, {r + 2 * low, 2 * high});
    (aNegative == bNegative ? SubtractWords : AddWords)(middle.data(), middle, {cross, 2 * low});
    AddWords(r + low, {r + low, 2 * n - low}, middle);
}

}  // namespace

Limb MulWordsByWord(Limb* r, Words a, Limb w, Limb carry) {
    for (std::size_t i = 0; i < a.size(); ++i) r[i] = MultiplyAdd(a[i], w, 0, carry);
    return carry;
}

std::size_t MulWorkSize(std::size_t size) {
    // 2n for one partial product, and less than 5n for all levels of the recursion.
    return size < kKaratsubaThreshold ? 0 : 7 * size;
}

void MulWords(Limb* r, Words a, Words b, Limb* work) {
    if (a.size() < b.size()) std::swap(a, b);
    const std::size_t n = b.size();
    if (a.size() == n) return MulWordsKaratsuba(r, a.data(), b.data(), n, work);

    // Square blocks of the longer operand go to Karatsuba, and the rest is added row by row.
    const std::size_t total = a.size() + n;
    std::fill_n(r, total, 0);
    std::size_t done = 0;
    for (; n >= kKaratsubaThreshold && done + n <= a.size(); done += n) {
        MulWordsKaratsuba(work, a.data() + done, b.data(), n, work + 2 * n);
        AddWords(r + done, {r + done, 2 * n}, {work, 2 * n});
    }
    for (; done < a.size(); ++done) r[done + n] = AddMultiple(r + done, b, a[done]);
}

void SquareWords(Limb* r, Words a, Limb* work) {
    MulWordsKaratsuba(r, a.data(), a.data(), a.size(), work);
}

}  // namespace tul::words
