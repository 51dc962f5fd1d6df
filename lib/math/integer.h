#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/core/blob.h"
#include "lib/math/words/limb.h"

namespace tul {

class ModuloRingImpl;

/// A signed integer of any size. Its storage is wiped when it is released. Const operations write nothing, so threads
/// may share an Integer that nobody changes. An operand may be the object itself (x *= x).
///
/// Division is floor division: quotients round toward minus infinity and a remainder has the divisor's sign.
class Integer {
public:
    /// Zero.
    Integer() = default;

    /// The value of any built-in integer, with all its bits.
    template <std::integral T>
    requires(!std::same_as<T, bool>) Integer(T value) {
        const bool negative = std::is_signed_v<T> && static_cast<std::int64_t>(value) < 0;
        const auto bits = static_cast<Limb>(value);
        SetWord(negative ? 0 - bits : bits, negative);
    }

    /// See SetStringRepresentation.
    explicit Integer(std::string_view text, int base = 10);

    /// The value of unsigned big-endian bytes; see SetOctetString.
    static Integer FromOctetString(ByteView bytes);
    /// The value of two's-complement big-endian bytes; see Import.
    static Integer FromTwosComplement(ByteView bytes);
    static Integer FromLimbs(std::span<const Limb> magnitude);
    static Integer PowerOfTwo(std::size_t exponent);

    // Conversions. One that throws leaves the value as it was.

    /// Reads an optional sign and digits in base 2 to 10 or 16. A leading "0x" or "-0x" selects base 16.
    /// Throws BadException for an empty text or a foreign character, LogicalException for another base.
    void SetStringRepresentation(std::string_view text, int base = 10);
    /// The digits in base 2 to 10 or 16 without leading zeros. Base 16 is in lower case, after "0x".
    std::string StringRepresentation(int base = 10) const;

    /// Reads unsigned big-endian bytes. Throws OutOfRangeException if there are none.
    Integer& SetOctetString(ByteView bytes);
    /// The `length` lowest bytes of the magnitude, big-endian: padded with zeros, or with higher bytes dropped.
    Blob GetOctetString(std::size_t length) const;

    /// Reads two's-complement big-endian bytes. Throws OutOfRangeException if there are none.
    void Import(ByteView bytes);
    /// The two's-complement form in `length` bytes or, for 0, in as many as the magnitude and a sign bit need (so -128
    /// is FF 80). Throws OutOfRangeException if `length` is less than that.
    Blob Export(std::size_t length = 0) const;

    // Sign, size and bits. All but the sign are those of the magnitude.

    /// -1, 0 or +1.
    int Sign() const { return IsZero() ? 0 : negative_ ? -1 : 1; }
    bool IsZero() const { return limbs_.empty(); }
    bool IsNegative() const { return Sign() < 0; }
    bool IsOne() const { return !negative_ && limbs_.size() == 1 && limbs_[0] == 1; }
    bool IsOdd() const { return GetBit(0); }

    /// Zero counts as one bit, one byte and one word.
    std::size_t BitLength() const;
    std::size_t ByteLength() const { return (BitLength() + 7) / 8; }
    std::size_t WordCount() const { return (BitLength() + kWordBits - 1) / kWordBits; }

    /// Digit `index` in base 2^32; 0 beyond the last.
    std::uint32_t GetWord(std::size_t index) const;
    /// The significant bits of that digit: 1 for a zero digit, 0 beyond the last.
    std::size_t BitLengthOfWord(std::size_t index) const;
    static constexpr std::size_t kWordBits = 32;

    bool GetBit(std::size_t index) const { return GetLimb(index / kLimbBits) >> index % kLimbBits & 1; }
    void SetBit(std::size_t index);
    /// The exponent of the largest power of two that divides the value; 0 for zero.
    std::size_t TrailingZeroBits() const;

    /// The magnitude without leading zero limbs; empty for zero.
    std::span<const Limb> GetLimbs() const { return limbs_; }

    // Comparison.

    friend bool operator==(const Integer& x, const Integer& y) { return x.Sign() == y.Sign() && x.limbs_ == y.limbs_; }
    friend std::strong_ordering operator<=>(const Integer& x, const Integer& y);
    /// -1, 0 or +1 as |this| is below, equal to or above |y|.
    int CompareMagnitude(const Integer& y) const;

    // Arithmetic. A divisor of zero throws BadException.

    Integer& operator+=(const Integer& y);
    Integer& operator-=(const Integer& y);
    Integer& operator*=(const Integer& y);
    Integer& operator/=(const Integer& y);
    Integer& operator%=(const Integer& y);
    Integer& operator++() { return *this += 1; }
    Integer& operator--() { return *this -= 1; }
    Integer& Negate();
    Integer& Square();

    Integer operator-() const;
    Integer Abs() const;
    Integer Squared() const;

    struct Division;
    static Division Divide(const Integer& dividend, const Integer& divisor);

    /// The remainder by an int, as an int.
    template <std::same_as<std::int32_t> T>
    std::int32_t operator%(T divisor) const {
        return Remainder(divisor);
    }

    /// Shifts move the magnitude and keep the sign, so >> rounds toward zero.
    Integer& operator<<=(std::size_t bits);
    Integer& operator>>=(std::size_t bits);

    /// Throw OutOfRangeException for a negative operand.
    Integer& operator&=(const Integer& y);
    Integer& operator|=(const Integer& y);
    Integer& operator^=(const Integer& y);

    // Residues: this and y lie in [0, m), and so does the result.

    Integer& AddMod(const Integer& y, const Integer& m);
    Integer& SubMod(const Integer& y, const Integer& m);
    /// The Montgomery product this * y / 2^(32k) for an odd modulus of k words.
    Integer& MulMod(const Integer& y, const ModuloRingImpl& ring);
    Integer& SquareMod(const ModuloRingImpl& ring) { return MulMod(*this, ring); }
    /// Brings any value into [0, m), without a division if it is no longer than a product of two residues.
    Integer& ReduceMod(const ModuloRingImpl& ring);

    // Number theory.

    /// this = gcd(|a|, |b|).
    Integer& SetGCD(const Integer& a, const Integer& b);
    /// this = gcd(|a|, |b|) = u * a + v * b.
    Integer& SetExtendedGCD(const Integer& a, const Integer& b, Integer& u, Integer& v);
    /// this = gcd(|a|, |y|), congruent to c * y modulo the odd number a.
    Integer& SetHalfExtendedGCD(const Integer& a, const Integer& y, Integer& c);

    /// The inverse in [0, m). Throws OutOfRangeException for a value of zero or m <= 0, BadException if there is none.
    Integer& SetInverseMod(const Integer& m);
    Integer InverseMod(const Integer& m) const;

    /// The square root, rounded down. Throws BadException for a negative value.
    Integer& SetSquareRoot();
    Integer SquareRoot() const;

    /// Trial division, then MillerRabinTest(*this, rounds).
    bool IsProbablePrime(unsigned rounds) const;
    /// Advances to the first probable prime at or above the value; 0 rounds stand for MillerRabinRounds. Gives up with
    /// false, at the last candidate, after about seven candidates for each bit.
    bool NextProbablePrime(unsigned rounds = 0);

private:
    Limb GetLimb(std::size_t index) const { return index < limbs_.size() ? limbs_[index] : 0; }
    void SetWord(Limb magnitude, bool negative);
    void Trim();
    Integer& Add(const Integer& y, bool yNegative);
    static Division FloorDivide(const Integer& dividend, const Integer& divisor, const char* where);
    std::int32_t Remainder(std::int32_t divisor) const;

    Limbs limbs_;
    bool negative_ = false;  ///< Has no meaning for zero.
};

struct Integer::Division {
    Integer quotient;
    Integer remainder;
};

Integer operator+(Integer x, const Integer& y);
Integer operator-(Integer x, const Integer& y);
Integer operator*(Integer x, const Integer& y);
Integer operator/(Integer x, const Integer& y);
Integer operator%(Integer x, const Integer& y);
Integer operator&(Integer x, const Integer& y);
Integer operator<<(Integer x, std::size_t bits);
Integer operator>>(Integer x, std::size_t bits);

/// The Kronecker symbol (a/b) of two numbers that are not negative: -1, 0 or 1.
int KroneckerJacobiSymbol(Integer a, Integer b);

}  // namespace tul
