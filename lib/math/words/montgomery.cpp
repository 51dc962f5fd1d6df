/*
 * Sets up the state for one modulus and converts numbers to and from Montgomery form. The
 * constructor picks a kernel table, and both conversions are one Multiply through it: by R^2 to
 * enter, by a plain 1 to leave. Halve works on the limbs directly.
 */
#include "lib/math/words/montgomery.h"

#include <algorithm>

#include "lib/math/words/montgomery_kernels.h"
#include "lib/math/words/sparse_modulus.h"

namespace tul::words {
namespace {

template <class Size>
struct GeneralModulus {
    explicit GeneralModulus(const Montgomery& ring) : limbs(ring.Modulus()), constant(ring.Constant()) {
        if constexpr (std::is_integral_v<Size>) size = ring.Size();
    }

    Size size{};
    const Limb* limbs;
    Limb constant;
};

template <class Size>
constexpr Montgomery::Kernels kGeneralKernels = MontgomeryKernels<GeneralModulus<Size>>::Table();

Montgomery::Kernels ChooseKernels(Words modulus) {
    // Asked first, or a sparse prime of 4 limbs would get the general code for its size.
    if (const auto sparse = FindSparseKernels(modulus)) return *sparse;
    // Straight-line code for curves of 256, 384 and 512 bits and for the primes of RSA-1024 and RSA-2048.
    switch (modulus.size()) {
        case 4:
            return kGeneralKernels<FixedSize<4>>;
        case 6:
            return kGeneralKernels<FixedSize<6>>;
        case 8:
            return kGeneralKernels<FixedSize<8>>;
        case 16:
            return kGeneralKernels<FixedSize<16>>;
        default:
            return kGeneralKernels<std::size_t>;
    }
}

}  // namespace

Montgomery::Montgomery(Words modulus, Words rSquared)
    : modulus_(modulus.begin(), modulus.end()),
      constant_(MontgomeryConstant(modulus[0])),
      rSquared_(Size()),
      one_(Size()),
      kernels_(ChooseKernels(modulus)) {
    std::copy(rSquared.begin(), rSquared.end(), rSquared_.begin());
    Limbs work(WorkSize());
    // Needs rSquared_ filled: R^2 / R = R mod m, the residue 1.
    Leave(one_.data(), rSquared_.data(), work.data());
}

void Montgomery::Enter(Limb* r, Words plain, Limb* work) const {
    std::fill(std::copy(plain.begin(), plain.end(), r), r + Size(), 0);
    Multiply(r, r, rSquared_.data(), work);
}

void Montgomery::Leave(Limb* r, const Limb* a, Limb* work) const {
    Limb* const plainOne = work;
    std::fill_n(plainOne, Size(), 0);
    plainOne[0] = 1;
    // The 1 occupies n of the 10n scratch limbs; Multiply may need the other 9n.
    Multiply(r, a, plainOne, work + Size());
}

void Montgomery::Halve(Limb* r) const {
    // Adding the odd m makes an odd r even without changing its residue: for m = 7, 3 becomes 10,
    // then 5.
    const Limb odd = 0 - (r[0] & 1);
    Limb carry = 0;
    for (std::size_t i = 0; i < Size(); ++i) r[i] = AddWithCarry(r[i], modulus_[i] & odd, carry);
    ShiftWordsRight(r, {r, Size()}, 1);
    // The sum's carry is bit 64n, which halving moves to the top bit.
    r[Size() - 1] |= carry << (kLimbBits - 1);
}

}  // namespace tul::words
