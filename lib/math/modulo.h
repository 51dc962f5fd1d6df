#pragma once

#include <vector>

#include "lib/math/integer.h"
#include "lib/math/modulo_ring.h"

namespace tul {

/// A residue of a modular ring, kept in [0, m). Residues of rings with equal moduli mix freely; combining others throws
/// BadException. Threads may share a residue that nobody changes.
class Modulo {
public:
    /// Zero without a ring. Until it is given one, operations that need a ring throw NullPointerException.
    Modulo() = default;
    /// The value, reduced into the ring.
    explicit Modulo(ModuloRing ring, Integer value = {});

    /// Reduces the value into this residue's ring.
    Modulo& operator=(const Integer& value);
    /// Changes the ring and keeps the value as it stands, reduced or not.
    void AttachRing(ModuloRing ring) { ring_ = std::move(ring); }

    const ModuloRing& GetRing() const { return ring_; }
    const Integer& GetModulus() const { return Ring().GetModulus(); }
    const Integer& GetValue() const { return value_; }

    bool operator==(const Modulo& x) const { return InSameRing(x) && value_ == x.value_; }
    bool IsZero() const { return value_.IsZero(); }
    /// Whether the value is congruent to `a`.
    bool EqualsInt(std::int32_t a) const;

    Modulo& operator+=(const Modulo& x);
    Modulo& operator-=(const Modulo& x);
    Modulo& operator*=(const Modulo& x);
    Modulo& operator*=(const Integer& factor);
    Modulo& operator<<=(std::size_t bits);
    Modulo& Square();
    /// Divides by two. The modulus must be odd.
    Modulo& Halve();
    Modulo operator-() const;
    /// Throws OutOfRangeException for zero and BadException for any other value without an inverse.
    Modulo& SetInverse();

    /// this = this^e. A negative exponent inverts, with the exceptions of SetInverse; 0^0 is 1.
    Modulo& Power(const Integer& e);
    Modulo Pow(const Integer& e) const;
    /// this = 2^|e|.
    Modulo& SetPowerOfTwo(const Integer& e);
    /// a^x * b^y, for little more than the price of one power. Throws BadException for a negative exponent.
    static Modulo SimultaneousPower(const Modulo& a, const Modulo& b, const Integer& x, const Integer& y);

    /// Whether the value is zero or has the Kronecker symbol 1: for a prime modulus, whether it has a square root.
    bool IsSquare() const;
    /// Takes the smaller of the two square roots modulo a prime. Throws BadException if there is none; for another
    /// modulus it ends too, with a true root or with that exception.
    Modulo& SetSquareRoot();

private:
    const ModuloRingImpl& Ring() const;
    bool InSameRing(const Modulo& x) const;
    void RequireSameRing(const Modulo& x, const char* where) const;

    ModuloRing ring_;
    Integer value_;
};

Modulo operator+(Modulo x, const Modulo& y);
Modulo operator-(Modulo x, const Modulo& y);
Modulo operator*(Modulo x, const Modulo& y);
Modulo operator*(Modulo x, const Integer& factor);

/// A table of g^(2^(32i)), with which a power of g takes a fraction of the products. It never changes, so threads may
/// share it.
class FixedBasePowers {
public:
    /// Prepares for exponents below `order`. Longer ones still work, more slowly.
    FixedBasePowers(const Modulo& g, const Integer& order);

    /// g^e, as Modulo::Pow gives it.
    Modulo Pow(const Integer& e) const;

private:
    ModuloRing ring_;
    std::vector<Limbs> table_;
};

}  // namespace tul
