/*
 * Implements the basic operations on little-endian limb arrays: trimming, comparing, converting to
 * and from big-endian bytes, adding, subtracting and shifting. Each routine makes one pass and
 * keeps at most one limb of carry, borrow or spilled bits between steps. There is no shared state,
 * and results go to memory that the caller provides.
 */
#include "lib/math/words/words.h"

#include <algorithm>
#include <bit>

namespace tul::words {

Words Trimmed(Words a) {
    while (!a.empty() && a.back() == 0) a = a.first(a.size() - 1);
    return a;
}

std::size_t BitLength(Words a) {
    // Trimming first makes the top limb nonzero, so its leading zeros are the sole correction: two
    // limbs with 1 on top give 128 - 63 = 65.
    a = Trimmed(a);
    return a.empty() ? 0 : a.size() * kLimbBits - std::countl_zero(a.back());
}

int CompareWords(Words a, Words b) {
    // Size decides before value, so a leading zero limb would make the smaller number compare as
    // larger.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

void ReadBigEndian(Limb* r, std::size_t size, std::span<const std::uint8_t> bytes) {
    std::fill_n(r, size, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The last byte is the lowest: of ten bytes, bytes[1] has i = 8 and lands in the low byte
        // of r[1].
        r[i / kLimbBytes] |= Limb{bytes[bytes.size() - 1 - i]} << 8 * (i % kLimbBytes);
    }
}

void WriteBigEndian(std::span<std::uint8_t> bytes, Words a) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const Limb limb = i / kLimbBytes < a.size() ? a[i / kLimbBytes] : 0;
        bytes[bytes.size() - 1 - i] = static_cast<std::uint8_t>(limb >> 8 * (i % kLimbBytes));
    }
}

Limb AddWords(Limb* r, Words a, Words b) {
    Limb carry = 0;
    std::size_t i = 0;
    for (; i < b.size(); ++i) r[i] = AddWithCarry(a[i], b[i], carry);
    for (; i < a.size(); ++i) r[i] = AddWithCarry(a[i], 0, carry);
    return carry;
}

Limb SubtractWords(Limb* r, Words a, Words b) {
    Limb borrow = 0;
    std::size_t i = 0;
    for (; i < b.size(); ++i) r[i] = SubtractWithBorrow(a[i], b[i], borrow);
    for (; i < a.size(); ++i) r[i] = SubtractWithBorrow(a[i], 0, borrow);
    return borrow;
}

// Both shifts move the neighbour's bits in two steps, because a shift by the whole width of a limb is undefined.

Limb ShiftWordsLeft(Limb* r, Words a, std::size_t bits) {
    Limb spilled = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Saved before r[i] is written, since r may be a.
        const Limb limb = a[i];
        r[i] = limb << bits | spilled;
        spilled = limb >> 1 >> (kLimbBits - 1 - bits);
    }
    return spilled;
}

void ShiftWordsRight(Limb* r, Words a, std::size_t bits) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Limb above = i + 1 < a.size() ? a[i + 1] : 0;
        r[i] = a[i] >> bits | above << 1 << (kLimbBits - 1 - bits);
    }
}

}  // namespace tul::words
