#pragma once

#include <span>

#include "lib/math/words/limb.h"

namespace tul::words {

/// Arithmetic modulo an odd m of n limbs on residues in Montgomery form: x is held as x * R mod m, R = 2^(64n).
///
/// Every residue is n limbs below m, and a result may overwrite an operand. `work` is WorkSize() limbs of scratch;
/// nothing here allocates.
class Montgomery {
public:
    /// The routines that serve one modulus, or all moduli of one size.
    struct Kernels {
        void (*add)(const Montgomery&, Limb* r, const Limb* a, const Limb* b);
        void (*subtract)(const Montgomery&, Limb* r, const Limb* a, const Limb* b);
        void (*multiply)(const Montgomery&, Limb* r, const Limb* a, const Limb* b, Limb* work);
        void (*square)(const Montgomery&, Limb* r, const Limb* a, Limb* work);
    };

    /// `rSquared` is R^2 mod m.
    Montgomery(std::span<const Limb> modulus, std::span<const Limb> rSquared);

    std::size_t Size() const { return modulus_.size(); }
    std::size_t WorkSize() const { return WorkSize(Size()); }
    static constexpr std::size_t WorkSize(std::size_t size) { return 10 * size; }

    const Limb* Modulus() const { return modulus_.data(); }
    /// -1/m mod 2^64.
    Limb Constant() const { return constant_; }
    /// The residue 1.
    const Limbs& One() const { return one_; }

    /// Brings a plain number below m, of n limbs or fewer, into Montgomery form.
    void Enter(Limb* r, std::span<const Limb> plain, Limb* work) const;
    /// Turns a residue back into a plain number.
    void Leave(Limb* r, const Limb* a, Limb* work) const;

    void Add(Limb* r, const Limb* a, const Limb* b) const { kernels_.add(*this, r, a, b); }
    void Subtract(Limb* r, const Limb* a, const Limb* b) const { kernels_.subtract(*this, r, a, b); }
    void Multiply(Limb* r, const Limb* a, const Limb* b, Limb* work) const { kernels_.multiply(*this, r, a, b, work); }
    void Square(Limb* r, const Limb* a, Limb* work) const { kernels_.square(*this, r, a, work); }
    void Halve(Limb* r) const;

private:
    Limbs modulus_;
    Limb constant_;
    Limbs rSquared_;
    Limbs one_;
    Kernels kernels_;
};

}  // namespace tul::words
