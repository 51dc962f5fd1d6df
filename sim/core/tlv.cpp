/*
 * Writes and reads BER data objects with tags of up to three bytes and lengths of up to two bytes
 * after the 81 or 82. Both list functions and TlvList rest on Objects, which reads tag, length and
 * value in turn along one level. A nested value stays encoded until it is parsed in its own right.
 */
#include "sim/core/tlv.h"

#include "sim/core/status.h"

namespace sim {
namespace {

constexpr uint8_t kLongTag = 0x1F;
constexpr uint8_t kMoreFollows = 0x80;
constexpr uint8_t kOneLengthByte = 0x81;
constexpr uint8_t kTwoLengthBytes = 0x82;

uint32_t ReadTag(Cursor& in) {
    uint32_t tag = in.U8();
    // Five set low bits announce further tag bytes, and bit 8 of each of those announces another:
    // 7F 49 is read as 0x7F49.
    if ((tag & kLongTag) != kLongTag) return tag;
    do {
        // Tested before the shift, which limits a tag to three bytes and keeps the shift from
        // losing bits.
        Require(tag <= 0xFFFF, sw::WrongData);
        tag = tag << 8 | in.U8();
    } while (tag & kMoreFollows);
    return tag;
}

size_t ReadLength(Cursor& in) {
    const uint8_t first = in.U8();
    if (first == kOneLengthByte) return in.U8();
    if (first == kTwoLengthBytes) return in.U16();
    // Refuses the indefinite length 80 and any length of three or more bytes.
    Require(first < 0x80, sw::WrongData);
    return first;
}

}  // namespace

Bytes Tlv(uint32_t tag, std::initializer_list<ByteView> parts) {
    const Bytes value = Join(parts);
    Bytes encoded;
    for (int shift = 16; shift >= 0; shift -= 8) {
        // Leading zero bytes are skipped: 0x7F49 gives nothing at shift 16, then 7F, then 49.
        if (tag >> shift != 0) encoded.push_back(static_cast<uint8_t>(tag >> shift));
    }
    // A value of 0x7F bytes has the length 7F, one of 0xC8 has 81 C8, and one of 0x100 has 82 01
    // 00. The last byte is common to all three and pushed below. Values must not exceed 0xFFFF
    // bytes.
    if (value.size() > 0xFF) {
        Append(encoded, Bytes{kTwoLengthBytes, static_cast<uint8_t>(value.size() >> 8)});
    } else if (value.size() >= 0x80) {
        encoded.push_back(kOneLengthByte);
    }
    encoded.push_back(static_cast<uint8_t>(value.size()));
    return Join({encoded, value});
}

namespace {

std::vector<std::pair<uint32_t, Bytes>> Objects(ByteView encoded, bool stopAtZero) {
    std::vector<std::pair<uint32_t, Bytes>> objects;
    for (Cursor in(encoded); in.Left() > 0;) {
        // Looks at the next byte without consuming it; the size minus what is left is the current
        // position.
        if (stopAtZero && encoded[encoded.size() - in.Left()] == 0x00) break;
        const uint32_t tag = ReadTag(in);
        objects.emplace_back(tag, in.Take(ReadLength(in)));
    }
    return objects;
}

}  // namespace

std::vector<std::pair<uint32_t, Bytes>> TlvObjects(ByteView encoded) {
    return Objects(encoded, false);
}

std::vector<std::pair<uint32_t, Bytes>> LeadingTlvObjects(ByteView encoded) {
    return Objects(encoded, true);
}

TlvList::TlvList(ByteView encoded) {
    // emplace reports false for a tag that is already there, which is how a repeated object is
    // refused.
    for (auto& [tag, value] : TlvObjects(encoded))
        Require(values_.emplace(tag, std::move(value)).second, sw::WrongData);
}

const Bytes& TlvList::Get(uint32_t tag) const {
    Require(Has(tag), sw::WrongData);
    return values_.at(tag);
}

uint32_t TlvList::OnlyTag() const {
    Require(values_.size() == 1, sw::WrongData);
    return values_.begin()->first;
}

uint32_t TlvList::Number(uint32_t tag, size_t size) const {
    // The exact size also bounds the loop below: up to four bytes fit the result.
    Require(Get(tag).size() == size, sw::WrongData);
    uint32_t number = 0;
    for (const uint8_t byte : Get(tag)) number = number << 8 | byte;
    return number;
}

}  // namespace sim
