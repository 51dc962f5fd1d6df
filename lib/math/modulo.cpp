/*
 * Keeps residues in [0, m) through basic arithmetic. Products, shifts and negation work on the
 * plain integer and then reduce it with the ring's constants. Operators on two residues first
 * check that their moduli agree, and the ring is reached through Ring(), which throws if there is
 * none.
 */
#include "lib/math/modulo.h"

#include <utility>

#include "lib/core/exceptions.h"

namespace tul {

Modulo::Modulo(ModuloRing ring, Integer value) : ring_(std::move(ring)), value_(std::move(value)) {
    value_.ReduceMod(Ring());
}

Modulo& Modulo::operator=(const Integer& value) {
    // Fetched before the assignment, so a residue without a ring throws with its value unchanged.
    const ModuloRingImpl& ring = Ring();
    (value_ = value).ReduceMod(ring);
    return *this;
}

const ModuloRingImpl& Modulo::Ring() const {
    if (!ring_) throw NullPointerException("no ring", "Modulo::GetRing");
    return *ring_;
}

bool Modulo::InSameRing(const Modulo& x) const {
    // Two residues without a ring pass as equal here, so arithmetic on them fails later, in
    // Ring().
    return ring_ == x.ring_ || (ring_ && x.ring_ && GetModulus() == x.GetModulus());
}

void Modulo::RequireSameRing(const Modulo& x, const char* where) const {
    if (!InSameRing(x)) throw BadException("different rings", where);
}

bool Modulo::EqualsInt(std::int32_t a) const {
    return value_ == Integer(a).ReduceMod(Ring());
}

Modulo& Modulo::operator+=(const Modulo& x) {
    RequireSameRing(x, "Modulo::operator+=");
    value_.AddMod(x.value_, GetModulus());
    return *this;
}

Modulo& Modulo::operator-=(const Modulo& x) {
    RequireSameRing(x, "Modulo::operator-=");
    value_.SubMod(x.value_, GetModulus());
    return *this;
}

Modulo& Modulo::operator*=(const Modulo& x) {
    RequireSameRing(x, "Modulo::operator*=");
    return *this *= x.value_;
}

Modulo& Modulo::operator*=(const Integer& factor) {
    (value_ *= factor).ReduceMod(Ring());
    return *this;
}

Modulo& Modulo::operator<<=(std::size_t bits) {
    (value_ <<= bits).ReduceMod(Ring());
    return *this;
}

Modulo& Modulo::Square() {
    return *this *= value_;
}

Modulo& Modulo::Halve() {
    // Adding the odd modulus makes an odd value even without changing its residue, and half the
    // sum is still below m. For 3 modulo 7: (3 + 7) / 2 = 5, and 2 * 5 = 10 is 3 again.
    if (value_.IsOdd()) value_ += GetModulus();
    value_ >>= 1;
    return *this;
}

Modulo Modulo::operator-() const {
    return Modulo(ring_, -value_);
}

Modulo& Modulo::SetInverse() {
    constexpr auto kWhere = "Modulo::SetInverse";
    if (IsZero()) throw OutOfRangeException("zero is not invertible", kWhere);
    try {
        value_.SetInverseMod(GetModulus());
    } catch (const BadException&) {
        if (!value_.IsOdd() && !GetModulus().IsOdd()) throw;
        throw BadException("not invertible", kWhere);
    }
    return *this;
}

Modulo operator+(Modulo x, const Modulo& y) {
    // x += y is an lvalue, so without the move the result would be copied.
    return std::move(x += y);
}

Modulo operator-(Modulo x, const Modulo& y) {
    return std::move(x -= y);
}

Modulo operator*(Modulo x, const Modulo& y) {
    return std::move(x *= y);
}

Modulo operator*(Modulo x, const Integer& factor) {
    return std::move(x *= factor);
}

}  // namespace tul
