#pragma once

/// Unsigned arithmetic on arrays of limbs, least significant first. Nothing here allocates or throws; the caller
/// provides results and scratch of the stated sizes. Operands may have leading zero limbs unless a routine says no.

#include <span>

#include "lib/math/words/limb.h"

namespace tul::words {

using Words = std::span<const Limb>;

/// The same number without its leading zero limbs.
Words Trimmed(Words a);
std::size_t BitLength(Words a);
/// -1, 0 or +1 for operands of equal size or without leading zeros.
int CompareWords(Words a, Words b);

/// Reads big-endian bytes into the `size` limbs of r, which must hold them.
void ReadBigEndian(Limb* r, std::size_t size, std::span<const std::uint8_t> bytes);
/// Fills `bytes` with the lowest bytes of a, big-endian, padded with zeros.
void WriteBigEndian(std::span<std::uint8_t> bytes, Words a);

// In this group r has the size of a, b is no longer than a, and r may be an operand.

/// r = a + b; returns the carry.
Limb AddWords(Limb* r, Words a, Words b);
/// r = a - b; returns the borrow.
Limb SubtractWords(Limb* r, Words a, Words b);
/// r = a << bits for bits < 64; returns the bits that fall out.
Limb ShiftWordsLeft(Limb* r, Words a, std::size_t bits);
/// r = a >> bits for bits < 64. r may also start below a.
void ShiftWordsRight(Limb* r, Words a, std::size_t bits);
/// r = a * w + carry; returns the limb above r.
Limb MulWordsByWord(Limb* r, Words a, Limb w, Limb carry = 0);
/// r = a / w; returns the remainder.
Limb DivideWordsByWord(Limb* r, Words a, Limb w);
Limb RemainderByWord(Words a, Limb w);

// Products have as many limbs as both operands together and overlap neither of them.

/// The scratch that MulWords and SquareWords need when the shorter operand has this size; none for small ones.
std::size_t MulWorkSize(std::size_t size);
/// r = a * b, by Karatsuba's method where that pays.
void MulWords(Limb* r, Words a, Words b, Limb* work);
void SquareWords(Limb* r, Words a, Limb* work);

/// Long division by a divisor without leading zeros. `a` has `size` limbs, at least as many as b, and room for one
/// more; it is replaced by the remainder. q takes size - b.size() + 1 limbs; `work` has the size of b.
void DivideWords(Limb* q, Limb* a, std::size_t size, Words b, Limb* work);

/// r = x mod m by Barrett's method, for m of k limbs without leading zeros, x of 2k limbs and mu = 2^(128k) / m.
/// r has k limbs and may be x.
void BarrettReduce(Limb* r, const Limb* x, Words m, Words mu, Limb* work);
constexpr std::size_t BarrettWorkSize(std::size_t k) {
    return 2 * k + 4;
}

}  // namespace tul::words
