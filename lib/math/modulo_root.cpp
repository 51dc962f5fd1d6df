#include <algorithm>

#include "lib/core/exceptions.h"
#include "lib/math/modulo.h"

namespace tul {
namespace {

constexpr auto kWhere = "Modulo::SetSquareRoot";

[[noreturn]] void ThrowNoRoot() {
    throw BadException("No square root exist", kWhere);
}

// Half of all residues of a prime are no squares, so one turns up at once. Moduli come from outside untested, though,
// and a perfect square has no number with the symbol -1 at all.
Modulo FindNonResidue(const ModuloRing& ring) {
    constexpr int kSearchLimit = 1 << 16;
    for (int n = 2; n < kSearchLimit; ++n) {
        if (KroneckerJacobiSymbol(n, ring->GetModulus()) == -1) return Modulo(ring, n);
    }
    ThrowNoRoot();
}

Modulo RootFor5Mod8(const Modulo& value) {
    const Integer& m = value.GetModulus();
    if (value.Pow(m >> 2).EqualsInt(1)) return value.Pow((m + 3) >> 3);
    return (value * 4).Pow(m >> 3) * value * 2;
}

// H. Cohen, A Course in Computational Algebraic Number Theory, algorithm 1.5.1.
Modulo TonelliShanks(const Modulo& value) {
    const Integer groupOrder = value.GetModulus() - 1;
    std::size_t r = groupOrder.TrailingZeroBits();
    const Integer q = groupOrder >> r;

    Modulo y = FindNonResidue(value.GetRing()).Pow(q);
    Modulo root = value.Pow(q >> 1);
    Modulo b = value * root * root;
    root *= value;
    // root^2 = value * b throughout, and the order of b falls with each round.
    while (!b.GetValue().IsOne()) {
        std::size_t j = 0;
        for (Modulo power = b; j < r && !power.GetValue().IsOne(); power.Square()) ++j;
        if (j == r) throw BadException("not reached: case r==m", kWhere);

        y.Power(Integer::PowerOfTwo(r - j - 1));
        root *= y;
        b *= y.Square();
        r = j;
    }
    return root;
}

}  // namespace

bool Modulo::IsSquare() const {
    return IsZero() || KroneckerJacobiSymbol(value_, GetModulus()) == 1;
}

Modulo& Modulo::SetSquareRoot() {
    if (IsZero()) return *this;
    if (!IsSquare()) ThrowNoRoot();

    const Integer& m = GetModulus();
    const Modulo root = m.GetBit(1) ? Pow((m + 1) >> 2) : m.GetBit(2) ? RootFor5Mod8(*this) : TonelliShanks(*this);
    // For a composite modulus neither the symbol nor the formulas promise anything.
    if (root * root != *this) ThrowNoRoot();
    value_ = std::min(root.value_, m - root.value_);
    return *this;
}

}  // namespace tul
