/*
 * Carries out GFp arithmetic by handing limb arrays to the ring's Montgomery object. The
 * constructor brings a value into Montgomery form, the operators stay in it, and ToInteger and
 * Inverse leave it. Both operands of an operator must come from the same ring, since the left
 * one's field does the work.
 */
#include "lib/math/ec/prime_field.h"

#include <array>

namespace tul {
namespace {

using Work = std::array<Limb, words::Montgomery::WorkSize(ElementLimbs::kCapacity)>;

}  // namespace

GFp::GFp(const ModuloRingImpl& ring, Integer value) : GFp(*ring.GetMontgomery()) {
    Work work;
    field_->Enter(limbs_.data(), value.ReduceMod(ring).GetLimbs(), work.data());
}

Integer GFp::ToInteger() const {
    Work work;
    ElementLimbs plain(limbs_.size());
    field_->Leave(plain.data(), limbs_.data(), work.data());
    return Integer::FromLimbs(plain);
}

GFp GFp::operator+(const GFp& y) const {
    GFp sum(*field_);
    field_->Add(sum.limbs_.data(), limbs_.data(), y.limbs_.data());
    return sum;
}

GFp GFp::operator-(const GFp& y) const {
    GFp difference(*field_);
    field_->Subtract(difference.limbs_.data(), limbs_.data(), y.limbs_.data());
    return difference;
}

GFp GFp::operator*(const GFp& y) const {
    Work work;
    GFp product(*field_);
    field_->Multiply(product.limbs_.data(), limbs_.data(), y.limbs_.data(), work.data());
    return product;
}

GFp GFp::operator-() const {
    // x - 2x is -x without needing a zero element, and zero gives 0 - 0 = 0.
    return *this - Doubled();
}

GFp GFp::Squared() const {
    Work work;
    GFp square(*field_);
    field_->Square(square.limbs_.data(), limbs_.data(), work.data());
    return square;
}

GFp GFp::Halved() const {
    GFp half = *this;
    field_->Halve(half.limbs_.data());
    return half;
}

GFp GFp::Inverse() const {
    // InverseMod works on plain values, so the element leaves Montgomery form first. The result is
    // already in [0, m) and can enter again unreduced.
    const Integer plain = ToInteger().InverseMod(Integer::FromLimbs({field_->Modulus(), field_->Size()}));
    Work work;
    GFp inverse(*field_);
    field_->Enter(inverse.limbs_.data(), plain.GetLimbs(), work.data());
    return inverse;
}

}  // namespace tul
