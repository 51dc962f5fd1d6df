/*
 * Raises residues to powers. A ResidueGroup turns values into limb arrays of fixed size with
 * Enter, supplies the products for the exponentiation routines and turns the result back with
 * Leave. In a ring made from two primes, Power works modulo each prime and joins the halves; the
 * other powers use the whole modulus. A negative exponent is handled last, by inverting the
 * finished power, or refused by SimultaneousPower.
 */
#include <algorithm>

#include "lib/core/exceptions.h"
#include "lib/math/exponentiation.h"
#include "lib/math/modulo.h"
#include "lib/math/words/words.h"

namespace tul {
namespace {

// The residues of a ring as arrays of its size, with the scratch for one computation. Odd moduli use Montgomery form;
// even ones have none, and reduce plain products by Barrett's method.
class ResidueGroup {
public:
    using Element = Limbs;

    explicit ResidueGroup(const ModuloRingImpl& ring)
        : ring_(ring),
          montgomery_(ring.GetMontgomery()),
          size_(ring.GetModulus().GetLimbs().size()),
          work_(montgomery_ ? montgomery_->WorkSize()
                            : 2 * size_ + std::max(words::MulWorkSize(size_), words::BarrettWorkSize(size_))) {}

    Element Enter(Integer value) {
        const words::Words plain = value.ReduceMod(ring_).GetLimbs();
        Element x(size_);
        if (montgomery_) {
            montgomery_->Enter(x.data(), plain, work_.data());
        } else {
            // Relies on the new array being zero above the copied limbs, since a value can be
            // shorter than the modulus.
            std::copy(plain.begin(), plain.end(), x.begin());
        }
        return x;
    }

    Integer Leave(Element x) {
        if (montgomery_) montgomery_->Leave(x.data(), x.data(), work_.data());
        return Integer::FromLimbs(x);
    }

    Element Identity() { return montgomery_ ? montgomery_->One() : Enter(1); }

    void Multiply(Element& x, const Element& y) {
        if (montgomery_) return montgomery_->Multiply(x.data(), x.data(), y.data(), work_.data());
        // The product is built apart from the operands, so x can be operand and result at once,
        // and Square may pass x twice.
        Limb* const product = work_.data();
        Limb* const work = product + 2 * size_;
        words::MulWords(product, x, y, work);
        words::BarrettReduce(x.data(), product, ring_.GetModulus().GetLimbs(), ring_.GetBarrettConstant().GetLimbs(),
                             work);
    }

    void Square(Element& x) {
        if (montgomery_) return montgomery_->Square(x.data(), x.data(), work_.data());
        Multiply(x, x);
    }

private:
    const ModuloRingImpl& ring_;
    const words::Montgomery* montgomery_;
    std::size_t size_;
    Limbs work_;
};

// value^|e| in the ring.
Integer PlainPower(const ModuloRingImpl& ring, const Integer& value, const Integer& e) {
    ResidueGroup group(ring);
    const Limbs base = group.Enter(value);
    if (e.WordCount() > 1) return group.Leave(exponentiation::WindowPower(group, base, e));
    Limbs power;
    exponentiation::BinaryPower(group, power, base, e.GetWord(0));
    return group.Leave(std::move(power));
}

// The same modulo a prime, where Fermat's theorem shortens the exponent for every value but zero.
Integer PowerModuloPrime(const ModuloRingImpl& ring, Integer value, const Integer& e) {
    // Zero is settled here because the shortened exponent would be wrong for it: 0^6 modulo 7 is
    // 0, but 6 % 6 = 0 would give 1. For 3^8 the exponent becomes 8 % 6 = 2, and both powers are 2
    // modulo 7.
    if (value.ReduceMod(ring).IsZero()) return e.IsZero() ? 1 : 0;
    return PlainPower(ring, value, e.Abs() % (ring.GetModulus() - 1));
}

// The same in an RSA ring, recombined by Garner's formula.
Integer ChineseRemainderPower(const ModuloRingImpl& ring, const Integer& value, const Integer& e) {
    const Integer modP = PowerModuloPrime(*ring.GetRingOfp(), value, e);
    const Integer modQ = PowerModuloPrime(*ring.GetRingOfq(), value, e);
    // The reduced factor is below q and modP below p, so the sum is below p * q and needs no
    // further reduction. For 2^3 with p = 3 and q = 5, the halves are 2 and 3 and the inverse of p
    // is 2: (3 - 2) * 2 = 2, then 2 * 3 + 2 = 8.
    return ((modQ - modP) * ring.GetpInversModq()).ReduceMod(*ring.GetRingOfq()) * ring.Getp() + modP;
}

}  // namespace

Modulo& Modulo::Power(const Integer& e) {
    const bool invert = e.IsNegative();
    value_ = Ring().IsRSARing() ? ChineseRemainderPower(Ring(), value_, e) : PlainPower(Ring(), value_, e);
    return invert ? SetInverse() : *this;
}

Modulo Modulo::Pow(const Integer& e) const {
    Modulo power = *this;
    power.Power(e);
    return power;
}

Modulo& Modulo::SetPowerOfTwo(const Integer& e) {
    const words::Montgomery* montgomery = Ring().GetMontgomery();
    if (!montgomery) return *this = PlainPower(Ring(), 2, e);

    // Multiplying by this base is an addition.
    ResidueGroup group(Ring());
    Limbs power = group.Identity();
    // From the top bit down, squaring doubles the exponent gathered so far and the addition raises
    // it by one. For e = 5, binary 101, the power runs 2, 4, 32; for e = 0 the identity remains.
    for (std::size_t i = e.BitLength(); i-- > 0;) {
        group.Square(power);
        if (e.GetBit(i)) montgomery->Add(power.data(), power.data(), power.data());
    }
    value_ = group.Leave(std::move(power));
    return *this;
}

Modulo Modulo::SimultaneousPower(const Modulo& a, const Modulo& b, const Integer& x, const Integer& y) {
    if (x.IsNegative() || y.IsNegative()) throw BadException("negative Exponent", "Modulo SimultaneousPower");
    a.RequireSameRing(b, "Modulo::operator*=");

    ResidueGroup group(a.Ring());
    const Limbs first = group.Enter(a.value_);
    const Limbs second = group.Enter(b.value_);
    return Modulo(a.ring_, group.Leave(exponentiation::SimultaneousPower(group, first, second, x, y)));
}

FixedBasePowers::FixedBasePowers(const Modulo& g, const Integer& order) : ring_(g.GetRing()) {
    if (!ring_) throw NullPointerException("no ring", "FixedBasePowers::FixedBasePowers");
    ResidueGroup group(*ring_);
    table_.push_back(group.Enter(g.GetValue()));
    exponentiation::ExtendBaseTable(group, table_, order.WordCount());
}

Modulo FixedBasePowers::Pow(const Integer& e) const {
    // Each call needs its own group, because products write to the group's scratch array and
    // threads may share the table.
    ResidueGroup group(*ring_);
    Modulo power(ring_, group.Leave(exponentiation::FixedBasePower(group, table_, e)));
    if (e.IsNegative()) power.SetInverse();
    return power;
}

}  // namespace tul
