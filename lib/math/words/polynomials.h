#pragma once

/// Polynomials over GF(2) in arrays of limbs: bit j of limb i is the coefficient of x^(64i + j). Nothing here allocates
/// or throws.

#include <span>

#include "lib/math/words/limb.h"

namespace tul::words {

/// The exponents of a reduction polynomial f from its degree m down to the final 0.
using Exponents = std::span<const std::size_t>;

/// The 2n limbs of r = a * b for operands of n limbs. `work` has PolyMulWorkSize(n) limbs.
void PolyMulKaratsuba(Limb* r, const Limb* a, const Limb* b, std::size_t n, Limb* work);
constexpr std::size_t PolyMulWorkSize(std::size_t n) {
    return n <= 1 ? 0 : 4 * ((n + 1) / 2) + PolyMulWorkSize((n + 1) / 2);
}

/// The 2n limbs of r = a * a.
void PolySquareWords(Limb* r, const Limb* a, std::size_t n);

/// v = v mod f for a product of two reduced polynomials.
void PolyReduce(std::span<Limb> v, Exponents f);

/// a = 1/a mod f. False, with a unchanged, if they have a common factor. `work` has AlmostInverseWorkSize(m) limbs.
bool AlmostInverse(std::span<Limb> a, Exponents f, Limb* work);
constexpr std::size_t AlmostInverseWorkSize(std::size_t m) {
    return 4 * LimbsForBits(m + 1);
}

}  // namespace tul::words
