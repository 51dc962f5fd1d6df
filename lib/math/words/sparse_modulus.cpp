#include "lib/math/words/sparse_modulus.h"

#include <algorithm>
#include <array>

#include "lib/math/words/montgomery_kernels.h"

namespace tul::words {
namespace {

// The prime 2^kTop +- 2^|term| +- ... - kLow, where each term carries its sign. Its limbs are constants, so the
// reduction drops the products with zero limbs and turns most others into shifts and additions.
template <Limb kLow, int kTop, int... kTerms>
struct SparseModulus {
    explicit SparseModulus(const Montgomery&) {}

    static constexpr FixedSize<LimbsForBits(kTop)> size{};

    static constexpr std::array<Limb, size> kValue = [] {
        std::array<Limb, size> value{};
        const auto add = [&](bool negative, std::size_t index, Limb amount) {
            for (Limb carry = 0; index < size; ++index, amount = 0) {
                value[index] = (negative ? SubtractWithBorrow : AddWithCarry)(value[index], amount, carry);
            }
        };
        for (const int term : {kTop, kTerms...}) {
            const std::size_t bit = term < 0 ? -term : term;
            add(term < 0, bit / kLimbBits, Limb{1} << bit % kLimbBits);
        }
        add(true, 0, kLow);
        return value;
    }();

    static constexpr const Limb* limbs = kValue.data();
    static constexpr Limb constant = MontgomeryConstant(kValue[0]);
};

struct SparsePrime {
    Words modulus;
    Montgomery::Kernels kernels;
};

template <class Modulus>
constexpr SparsePrime kRow{Modulus::kValue, MontgomeryKernels<Modulus>::Table()};

constexpr SparsePrime kSparsePrimes[] = {
    kRow<SparseModulus<1, 128, -97>>,               // secp128r1, r2
    kRow<SparseModulus<0x80000001, 160>>,           // secp160r1
    kRow<SparseModulus<21389, 160, -32>>,           // secp160r2, k1
    kRow<SparseModulus<1, 192, -64>>,               // prime192v1 to v3
    kRow<SparseModulus<4553, 192, -32>>,            // secp192k1
    kRow<SparseModulus<0xFFFFFFFF, 224, -96, 32>>,  // secp224r1
    kRow<SparseModulus<6803, 224, -32>>,            // secp224k1
    kRow<SparseModulus<1, 239, -143, -95, 47>>,     // prime239v1 to v3
    kRow<SparseModulus<1, 256, -224, 192, 96>>,     // prime256v1
    kRow<SparseModulus<977, 256, -32>>,             // secp256k1
    kRow<SparseModulus<1, 384, -128, -96, 32>>,     // secp384r1
    kRow<SparseModulus<1, 521>>,                    // secp521r1
};

}  // namespace

std::optional<Montgomery::Kernels> FindSparseKernels(Words modulus) {
    for (const SparsePrime& prime : kSparsePrimes) {
        if (CompareWords(prime.modulus, modulus) == 0) return prime.kernels;
    }
    return std::nullopt;
}

}  // namespace tul::words
