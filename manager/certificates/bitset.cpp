/*
 * Keeps named bits in a vector of bytes that grows on demand, and converts it to and from the
 * contents of a BIT STRING, whose first octet counts the unused bits at the end.
 */
#include "manager/certificates/bitset.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "lib/core/exceptions.h"

namespace {

constexpr uint8_t MaskOf(size_t bit) {
    // Bit 0 gives 0x80 and bit 9 gives 0x40.
    return 0x80 >> bit % 8;
}

}  // namespace

void zrBitsetSet(zrBitset& set, size_t bit) {
    if (set.size() <= bit / 8) set.resize(bit / 8 + 1);
    set[bit / 8] |= MaskOf(bit);
}

bool zrBitsetTest(const zrBitset& set, size_t bit) {
    // Bits past the end count as clear; the size test must come before the access.
    return bit / 8 < set.size() && (set[bit / 8] & MaskOf(bit));
}

bool zrBitsetIsEmpty(const zrBitset& set) {
    return std::all_of(set.begin(), set.end(), [](uint8_t byte) { return byte == 0; });
}

tul::Blob zrBitset2blob(const zrBitset& set) {
    // Past this check some byte is not zero, so the trimming loop below ends before the blob runs
    // empty.
    if (zrBitsetIsEmpty(set)) throw tul::Exception("bitset is empty", "zrBitset2blob");
    tul::Blob contents(set.begin(), set.end());
    while (contents.back() == 0) contents.pop_back();
    // With bits 0 and 5 set the byte is 0x84, which has two trailing zeros, so the contents become
    // 02 84.
    contents.insert(contents.begin(), static_cast<uint8_t>(std::countr_zero(contents.back())));
    return contents;
}

void zrBlob2bitset(tul::ByteView contents, zrBitset& set) {
    if (contents.size() < 2) throw tul::Exception("asn1 error", "zrBitset2blob");
    const int unusedBits = contents.front();
    set.assign(contents.begin() + 1, contents.end());
    set.back() &= static_cast<uint8_t>(0xFF << std::min(unusedBits, 8));
    if (unusedBits > 8) throw std::out_of_range("more unused bits than a byte has");
}
