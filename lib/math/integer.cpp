/*
 * Keeps a number as a sign flag and a magnitude in limbs, and builds signed arithmetic on the
 * unsigned word routines. Sums and differences meet in Add, quotients and remainders in
 * FloorDivide, and these two settle the signs. Operations that can leave zero limbs on top finish
 * with Trim, because IsZero looks for empty limbs and equality compares them directly. For zero
 * the flag may hold either value, so the true sign comes from Sign or IsNegative.
 */
#include "lib/math/integer.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "lib/core/exceptions.h"
#include "lib/math/words/words.h"

namespace tul {
namespace {

void RequireNotNegative(const Integer& x, const Integer& y, const char* where) {
    if (x.IsNegative() || y.IsNegative()) throw OutOfRangeException("Sign or value.Sign is -1", where);
}

}  // namespace

Integer Integer::FromLimbs(std::span<const Limb> magnitude) {
    Integer result;
    result.limbs_.assign(magnitude.begin(), magnitude.end());
    result.Trim();
    return result;
}

Integer Integer::PowerOfTwo(std::size_t exponent) {
    Integer result;
    result.SetBit(exponent);
    return result;
}

void Integer::SetWord(Limb magnitude, bool negative) {
    limbs_.assign(magnitude == 0 ? 0 : 1, magnitude);
    negative_ = negative;
}

void Integer::Trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
}

std::size_t Integer::BitLength() const {
    return IsZero() ? 1 : words::BitLength(limbs_);
}

std::uint32_t Integer::GetWord(std::size_t index) const {
    // Two words share a limb: word 3 is the upper half of limb 1, shifted down by 32.
    return static_cast<std::uint32_t>(GetLimb(index / 2) >> index % 2 * kWordBits);
}

std::size_t Integer::BitLengthOfWord(std::size_t index) const {
    return index < WordCount() ? std::bit_width(GetWord(index) | 1) : 0;
}

void Integer::SetBit(std::size_t index) {
    // Zero may carry a stale minus flag, which would become real once a bit is set.
    negative_ = IsNegative();
    limbs_.resize(std::max(limbs_.size(), index / kLimbBits + 1));
    limbs_[index / kLimbBits] |= Limb{1} << index % kLimbBits;
}

std::size_t Integer::TrailingZeroBits() const {
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
        if (limbs_[i] != 0) return i * kLimbBits + std::countr_zero(limbs_[i]);
    }
    return 0;
}

std::strong_ordering operator<=>(const Integer& x, const Integer& y) {
    if (x.Sign() != y.Sign()) return x.Sign() <=> y.Sign();
    // Of two negative numbers the one with the larger magnitude is smaller: -7 against -5 gives -1
    // * 1, so less.
    return x.Sign() * x.CompareMagnitude(y) <=> 0;
}

int Integer::CompareMagnitude(const Integer& y) const {
    return words::CompareWords(limbs_, y.limbs_);
}

// Equal signs add the magnitudes; otherwise the smaller is taken from the larger, whose sign wins.
// For 5 + (-7) the last branch computes 7 - 5 = 2 and takes yNegative, giving -2. The separate
// flag lets -= flip the sign of y without changing y, which may be this object.
Integer& Integer::Add(const Integer& y, bool yNegative) {
    if (negative_ == yNegative) {
        limbs_.resize(std::max(limbs_.size(), y.limbs_.size()));
        if (words::AddWords(limbs_.data(), limbs_, y.limbs_)) limbs_.push_back(1);
    } else if (CompareMagnitude(y) >= 0) {
        words::SubtractWords(limbs_.data(), limbs_, y.limbs_);
    } else {
        limbs_.resize(y.limbs_.size());
        words::SubtractWords(limbs_.data(), y.limbs_, limbs_);
        negative_ = yNegative;
    }
    Trim();
    return *this;
}

Integer& Integer::operator+=(const Integer& y) {
    return Add(y, y.negative_);
}

Integer& Integer::operator-=(const Integer& y) {
    return Add(y, !y.negative_);
}

Integer& Integer::operator*=(const Integer& y) {
    // The product needs its own buffer, since y may be this object.
    Limbs product(limbs_.size() + y.limbs_.size());
    Limbs work(words::MulWorkSize(std::min(limbs_.size(), y.limbs_.size())));
    words::MulWords(product.data(), limbs_, y.limbs_, work.data());
    limbs_ = std::move(product);
    negative_ = negative_ != y.negative_;
    Trim();
    return *this;
}

// Divides the magnitudes, then corrects toward minus infinity. For -7 by 2 the magnitudes give 3
// and 1, the signs make them -3 and -1, and the last step turns these into -4 and 1.
Integer::Division Integer::FloorDivide(const Integer& dividend, const Integer& divisor, const char* where) {
    if (divisor.IsZero()) throw BadException("division by zero", where);

    Division result{.remainder = dividend};
    auto& [quotient, remainder] = result;
    if (dividend.CompareMagnitude(divisor) >= 0) {
        const std::size_t size = dividend.limbs_.size();
        Limbs work(divisor.limbs_.size());
        // Both magnitudes are trimmed and the dividend's is not the smaller, so this difference
        // cannot wrap.
        quotient.limbs_.resize(size - work.size() + 1);
        remainder.limbs_.resize(size + 1);
        words::DivideWords(quotient.limbs_.data(), remainder.limbs_.data(), size, divisor.limbs_, work.data());
        quotient.Trim();
        remainder.Trim();
    }
    quotient.negative_ = dividend.negative_ != divisor.negative_;
    // The raw flag is tested, not IsNegative(), because a zero quotient needs the step too: -1 by
    // 2 gives 0 and -1, then -1 and 1.
    if (quotient.negative_ && !remainder.IsZero()) {
        --quotient;
        remainder += divisor;
    }
    return result;
}

Integer::Division Integer::Divide(const Integer& dividend, const Integer& divisor) {
    return FloorDivide(dividend, divisor, "Integer::Divide");
}

Integer& Integer::operator/=(const Integer& y) {
    return *this = FloorDivide(*this, y, "Integer::operator /=").quotient;
}

Integer& Integer::operator%=(const Integer& y) {
    return *this = FloorDivide(*this, y, "Integer::operator%=").remainder;
}

std::int32_t Integer::Remainder(std::int32_t divisor) const {
    const Integer remainder = *this % Integer(divisor);
    return remainder.Sign() * static_cast<std::int32_t>(remainder.GetWord(0));
}

Integer& Integer::Negate() {
    negative_ = !negative_;
    return *this;
}

Integer& Integer::Square() {
    return *this *= *this;  // MulWords knows a square when it sees one.
}

Integer Integer::operator-() const {
    Integer result = *this;
    result.Negate();
    return result;
}

Integer Integer::Abs() const {
    return FromLimbs(limbs_);
}

Integer Integer::Squared() const {
    Integer result = *this;
    result.Square();
    return result;
}

Integer& Integer::operator<<=(std::size_t bits) {
    // Zero limbs inserted below would give zero a form that IsZero does not recognise.
    if (IsZero()) return *this;
    limbs_.reserve(limbs_.size() + bits / kLimbBits + 1);
    // The odd bits move first, then whole limbs go in below: 1 << 70 becomes 64, then gets one
    // zero limb under it.
    const Limb spilled = words::ShiftWordsLeft(limbs_.data(), limbs_, bits % kLimbBits);
    if (spilled != 0) limbs_.push_back(spilled);
    limbs_.insert(limbs_.begin(), bits / kLimbBits, 0);
    return *this;
}

Integer& Integer::operator>>=(std::size_t bits) {
    // A shift past the end leaves an empty view, and so zero. The view points into limbs_, so the
    // resize must wait until the words have moved down.
    const auto kept = GetLimbs().subspan(std::min(bits / kLimbBits, limbs_.size()));
    words::ShiftWordsRight(limbs_.data(), kept, bits % kLimbBits);
    limbs_.resize(kept.size());
    Trim();
    return *this;
}

Integer& Integer::operator&=(const Integer& y) {
    RequireNotNegative(*this, y, "Integer::operator&=");
    for (std::size_t i = 0; i < limbs_.size(); ++i) limbs_[i] &= y.GetLimb(i);
    Trim();
    return *this;
}

Integer& Integer::operator|=(const Integer& y) {
    RequireNotNegative(*this, y, "Integer::operator|=");
    limbs_.resize(std::max(limbs_.size(), y.limbs_.size()));
    for (std::size_t i = 0; i < y.limbs_.size(); ++i) limbs_[i] |= y.limbs_[i];
    // A zero with a stale minus flag may just have gained limbs. Trim is not needed, as the longer
    // operand's top limb stays nonzero.
    negative_ = false;
    return *this;
}

Integer& Integer::operator^=(const Integer& y) {
    RequireNotNegative(*this, y, "Integer::operator^=");
    limbs_.resize(std::max(limbs_.size(), y.limbs_.size()));
    for (std::size_t i = 0; i < y.limbs_.size(); ++i) limbs_[i] ^= y.limbs_[i];
    negative_ = false;
    Trim();
    return *this;
}

Integer& Integer::AddMod(const Integer& y, const Integer& m) {
    *this += y;
    // Two residues add up to less than 2m, so one subtraction is enough: modulo 7, 5 + 4 = 9
    // becomes 2.
    return *this < m ? *this : *this -= m;
}

Integer& Integer::SubMod(const Integer& y, const Integer& m) {
    *this -= y;
    // The difference is above -m, so one addition is enough: modulo 7, 2 - 5 = -3 becomes 4.
    return IsNegative() ? *this += m : *this;
}

Integer operator+(Integer x, const Integer& y) {
    // The compound operator yields an lvalue, which would be copied on return; the move hands over
    // the storage of x instead.
    return std::move(x += y);
}

Integer operator-(Integer x, const Integer& y) {
    return std::move(x -= y);
}

Integer operator*(Integer x, const Integer& y) {
    return std::move(x *= y);
}

Integer operator/(Integer x, const Integer& y) {
    return std::move(x /= y);
}

Integer operator%(Integer x, const Integer& y) {
    return std::move(x %= y);
}

Integer operator&(Integer x, const Integer& y) {
    return std::move(x &= y);
}

Integer operator<<(Integer x, std::size_t bits) {
    return std::move(x <<= bits);
}

Integer operator>>(Integer x, std::size_t bits) {
    return std::move(x >>= bits);
}

}  // namespace tul
