/*
 * Finds and builds the key entries of EF 4601 and turns numbers between the order of that file,
 * least significant byte first, and the order in which RsaKey holds them. An entry is reached by
 * walking over those before it, because its length follows only from its component blocks.
 * IssuedKeyEntry lays out an entry with an 08 block, whose modulus size and exponent FindKeyEntry
 * then picks out again.
 */
#include "sim/starcos/key_entries.h"

#include <algorithm>

#include "sim/core/status.h"

namespace sim::starcos {
namespace {

constexpr size_t kEntryHead = 10;
constexpr uint8_t kGenerationBlock = 0x06;
constexpr uint8_t kImportBlock = 0x08;

}  // namespace

Bytes Reversed(ByteView bytes) {
    return {bytes.rbegin(), bytes.rend()};
}

// A number of zeros alone comes back empty, which is how a reader recognises the exponent of a key
// yet to come.
Bytes WithoutLeadingZeros(Bytes number) {
    const auto first = std::ranges::find_if(number, [](uint8_t byte) { return byte != 0; });
    number.erase(number.begin(), first);
    return number;
}

// The exponent 01 00 01 in four bytes becomes 01 00 01 00; a number longer than the field is
// refused, not cut.
Bytes LittleEndian(ByteView number, size_t size) {
    Bytes field = Reversed(number);
    Require(field.size() <= size, sw::WrongData);
    field.resize(size, 0);
    return field;
}

size_t KeyEntry::ModulusSize() const {
    return size_t{head[1]} << 8 | head[kEntryHead + 4];
}

KeyEntry FindKeyEntry(const Bytes& content, uint8_t number) {
    Require(!content.empty(), sw::ReferenceNotFound);
    const auto at = [&content](size_t index) {
        Require(index < content.size(), sw::ReferenceNotFound);
        return content[index];
    };
    size_t position = 1;
    for (size_t entry = 0; entry < content[0]; ++entry) {
        const size_t start = position;
        position += kEntryHead;
        const uint8_t form = at(position);
        // A block is its form byte, pairs of tag and length, and then the values. The lengths
        // therefore stand at offsets 2, 4 and 6, and the constant 7 is the form byte with three
        // pairs.
        if (form == kGenerationBlock) position += 7 + at(position + 2) + at(position + 4) + at(position + 6);
        if (position < content.size() && content[position] == kImportBlock) {
            position += 9 + at(position + 2) + at(position + 4) + at(position + 6) + at(position + 8);
        }
        // The two closing bytes end every entry, whatever its blocks.
        position += 2;
        if (at(start) != number) continue;

        // The form is also the size of the pairs in bytes, and the last 1 is the key number that
        // opens the values. An 08 entry thus has a head of 10 + 1 + 8 + 1 = 20 bytes, an 06 entry
        // one of 18.
        const size_t values = start + kEntryHead + 1 + form + 1;
        Require(values <= content.size(), sw::ReferenceNotFound);
        KeyEntry found{Bytes(content.begin() + static_cast<std::ptrdiff_t>(start),
                             content.begin() + static_cast<std::ptrdiff_t>(values)),
                       std::nullopt};
        if (form != kImportBlock) return found;
        const size_t exponentAt = values + found.ModulusSize();
        Require(exponentAt + 4 <= content.size(), sw::ReferenceNotFound);
        // The file has 01 00 01 00 for 65537; reversed and stripped it is 01 00 01.
        found.exponent = WithoutLeadingZeros(Reversed(ByteView(content).subspan(exponentAt, 4)));
        return found;
    }
    throw Refusal{sw::ReferenceNotFound};
}

Bytes IssuedKeyEntry(uint8_t number, const RsaKey* key, size_t modulusSize) {
    Bytes modulus(modulusSize);
    Bytes exponent(4);
    if (key) {
        modulus.assign(key->modulus.rbegin(), key->modulus.rend());
        std::copy(key->exponent.rbegin(), key->exponent.rend(), exponent.begin());
    }
    const auto low = [](size_t value) { return static_cast<uint8_t>(value & 0xFF); };
    // Counts what follows the first ten bytes, without the two closing ones: 9 for the block, 1
    // for the number, the modulus, 4 for the exponent and 1 more. For 128 bytes that is 143, or
    // 8F.
    const uint8_t length = low(modulusSize + 15);
    return Join({Bytes{number, low(modulusSize >> 8), length}, Hex("9f0f00094a"),
                 Bytes{low((modulusSize >> 8) + 0x80), length}, Hex("08010110"), Bytes{low(modulusSize)},
                 Hex("13040001"), Bytes{number}, modulus, exponent, Hex("00 0300")});
}

}  // namespace sim::starcos
