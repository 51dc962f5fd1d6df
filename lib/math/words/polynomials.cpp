#include "lib/math/words/polynomials.h"

#include <algorithm>
#include <array>
#include <utility>

#include "lib/math/words/words.h"

namespace tul::words {
namespace {

// The two limbs of r = a * b, four bits of b at a time.
void PolyMul1x1(Limb* r, Limb a, Limb b) {
    // The multiples of a fit in a limb without its three top bits, which are added afterwards.
    constexpr std::size_t kTableBits = kLimbBits - 3;
    const Limb shortened = a & ((Limb{1} << kTableBits) - 1);
    std::array<Limb, 16> multiples{};
    for (std::size_t v = 1; v < multiples.size(); ++v) multiples[v] = multiples[v / 2] << 1 ^ (v % 2 ? shortened : 0);

    Limb low = multiples[b & 0xF];
    Limb high = 0;
    const auto addShifted = [&](Limb term, std::size_t shift) {
        low ^= term << shift;
        high ^= term >> (kLimbBits - shift);
    };
    for (std::size_t shift = 4; shift < kLimbBits; shift += 4) addShifted(multiples[b >> shift & 0xF], shift);
    for (std::size_t shift = kTableBits; shift < kLimbBits; ++shift) addShifted(b & (0 - (a >> shift & 1)), shift);
    r[0] = low;
    r[1] = high;
}

// Moves bit i to bit 2i.
Limb Spread(std::uint32_t half) {
    Limb bits = half;
    bits = (bits | bits << 16) & 0x0000FFFF0000FFFF;
    bits = (bits | bits << 8) & 0x00FF00FF00FF00FF;
    bits = (bits | bits << 4) & 0x0F0F0F0F0F0F0F0F;
    bits = (bits | bits << 2) & 0x3333333333333333;
    return (bits | bits << 1) & 0x5555555555555555;
}

void PolyAdd(Limb* r, const Limb* a, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) r[i] ^= a[i];
}

// The 64 coefficients from x^position up.
Limb CoefficientsAt(std::span<const Limb> v, std::size_t position) {
    const std::size_t index = position / kLimbBits;
    const std::size_t shift = position % kLimbBits;
    const Limb above = shift != 0 && index + 1 < v.size() ? v[index + 1] << (kLimbBits - shift) : 0;
    return v[index] >> shift | above;
}

// v += coefficients * x^position * f, which must fit.
void AddMultipleOf(Exponents f, std::span<Limb> v, Limb coefficients, std::size_t position) {
    for (const std::size_t exponent : f) {
        const std::size_t index = (position + exponent) / kLimbBits;
        const std::size_t shift = (position + exponent) % kLimbBits;
        v[index] ^= coefficients << shift;
        if (shift != 0 && index + 1 < v.size()) v[index + 1] ^= coefficients >> (kLimbBits - shift);
    }
}

}  // namespace

void PolyMulKaratsuba(Limb* r, const Limb* a, const Limb* b, std::size_t n, Limb* work) {
    if (n == 1) return PolyMul1x1(r, *a, *b);

    const std::size_t low = (n + 1) / 2;
    const std::size_t high = n - low;
    PolyMulKaratsuba(r, a, b, low, work);
    PolyMulKaratsuba(r + 2 * low, a + low, b + low, high, work);

    Limb* const aSum = work;
    Limb* const bSum = work + low;
    Limb* const middle = work + 2 * low;
    for (std::size_t i = 0; i < low; ++i) {
        aSum[i] = a[i] ^ (i < high ? a[low + i] : 0);
        bSum[i] = b[i] ^ (i < high ? b[low + i] : 0);
    }
    PolyMulKaratsuba(middle, aSum, bSum, low, work + 4 * low);
    PolyAdd(middle, r, 2 * low);
    PolyAdd(middle, r + 2 * low, 2 * high);
    PolyAdd(r + low, middle, 2 * low);
}

void PolySquareWords(Limb* r, const Limb* a, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        r[2 * i] = Spread(static_cast<std::uint32_t>(a[i]));
        r[2 * i + 1] = Spread(static_cast<std::uint32_t>(a[i] >> 32));
    }
}

// Cancels the terms from the top down. A step takes no more of them than the gap below f's leading term, or what it
// adds would land among them again: a whole limb for all named fields, a single bit at worst.
void PolyReduce(std::span<Limb> v, Exponents f) {
    const std::size_t m = f[0];
    const std::size_t width = std::min(m - f[1], kLimbBits);
    for (std::size_t end = 2 * m - 1; end > m;) {
        end -= std::min(width, end - m);
        AddMultipleOf(f, v, CoefficientsAt(v, end), end - m);
    }
}

// Schroeppel, Orman, O'Malley and Spatscheck: find b and k with b * a = x^k, then divide by x^k.
bool AlmostInverse(std::span<Limb> a, Exponents f, Limb* work) {
    const std::size_t n = LimbsForBits(f[0] + 1);
    std::fill_n(work, 4 * n, 0);
    std::span<Limb> u(work, n), v(work + n, n), b(work + 2 * n, n), c(work + 3 * n, n);
    std::copy(a.begin(), a.end(), u.begin());
    AddMultipleOf(f, v, 1, 0);
    b[0] = 1;

    // b * a = u * x^k and c * a = v * x^k throughout, and the degrees of u * c and v * b never exceed m.
    std::size_t k = 0;
    for (;;) {
        if (Trimmed(u).empty()) return false;
        for (; u[0] % 2 == 0; ++k) {
            ShiftWordsRight(u.data(), u, 1);
            ShiftWordsLeft(c.data(), c, 1);
        }
        if (BitLength(u) == 1) break;
        if (CompareWords(u, v) < 0) {
            std::swap(u, v);
            std::swap(b, c);
        }
        PolyAdd(u.data(), v.data(), n);
        PolyAdd(b.data(), c.data(), n);
    }
    for (; k > 0; --k) {
        AddMultipleOf(f, b, b[0] % 2, 0);
        ShiftWordsRight(b.data(), b, 1);
    }
    std::copy_n(b.begin(), a.size(), a.begin());
    return true;
}

}  // namespace tul::words
