#include "lib/cards/encoding/tlv.h"

#include <algorithm>

#include "lib/core/ber_coder.h"
#include "lib/core/byte_reader.h"
#include "lib/core/exceptions.h"

namespace tul {
namespace {

constexpr uint8_t kMoreTagOctets = 0x80;
constexpr uint8_t kLongForm = 0x80;
constexpr uint8_t kIndefiniteLength = 0x80;
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kContextConstructed = 0xA0;

/// No tag of a card has more identifier octets than a uint32_t holds. Without the bound, a run of FF bytes would be
/// read as one tag to its end, and again for each piece that a file adds.
uint32_t ReadTag(ByteReader& in) {
    constexpr size_t kLongestTag = sizeof(uint32_t);
    uint32_t octets = in.U8();
    size_t size = 1;
    for (bool more = (octets & tag::NumberBits) == tag::NumberBits; more; more = octets & kMoreTagOctets) {
        if (size++ == kLongestTag) throw ASN1Exception("Tag-format error", "ReadTLVHeader");
        octets = octets << 8 | in.U8();
    }
    return octets;
}

/// Nothing for the indefinite length; SIZE_MAX for one above `longest`, without the digits after those that show it.
std::optional<size_t> ReadLength(ByteReader& in, size_t longest = SIZE_MAX) {
    size_t length = in.U8();
    if (length == kIndefiniteLength) return std::nullopt;
    if (length & kLongForm) {
        const size_t digits = length - kLongForm;
        length = 0;
        for (size_t i = 0; i < digits && length <= longest; ++i) {
            const uint8_t digit = in.U8();
            length = length > SIZE_MAX >> 8 ? SIZE_MAX : length << 8 | digit;
        }
    }
    return length > longest ? SIZE_MAX : length;
}

/// The value of that length; nothing if the length is indefinite or passes the end.
std::optional<ByteView> ReadValue(ByteReader& in, std::optional<size_t> length) {
    if (!length || *length > in.Remaining()) return std::nullopt;
    return in.View(*length);
}

bool StartsObject(uint8_t tag) {
    return tag == kSequence || (tag & 0xF0) == kContextConstructed;
}

bool StartsAnyObject(uint8_t tag) {
    constexpr uint8_t kConstructedOrContext = 0xA0;
    return tag == kSequence || (tag & kConstructedOrContext) != 0;
}

/// The leading whole objects whose first byte `starts` accepts.
Blob LeadingObjects(ByteView content, bool (*starts)(uint8_t)) {
    ByteReader in(content);
    size_t whole = 0;
    while (in.Remaining() >= 2 && starts(in.U8())) {
        if (in.Peek() == kIndefiniteLength) return Blob(content);
        if (in.Peek() & kLongForm && in.Remaining() == 1) break;
        if (!ReadValue(in, ReadLength(in))) break;
        whole = content.size() - in.Remaining();
    }
    return Blob(content.first(whole));
}

}  // namespace

std::optional<TLVHeader> ReadTLVHeader(ByteView data, size_t longest) {
    try {
        ByteReader in(data);
        const uint32_t found = ReadTag(in);
        const std::optional<size_t> length = ReadLength(in, longest);
        return TLVHeader{found, length, data.size() - in.Remaining()};
    } catch (const OutOfRangeException&) {
        // Only the bytes are read: a header that runs past their end is none.
        return std::nullopt;
    }
}

Blob MakeTLV(uint8_t tag, ByteView value) {
    // The coder would drop the value of a constructed tag, so the tag is put in afterwards.
    Blob element = ber::OctetString(value).Export();
    element.front() = tag;
    return element;
}

std::optional<TLV> TakeTLV(ByteView& data) {
    std::optional<TLVHeader> header;
    try {
        header = ReadTLVHeader(data);
    } catch (const ASN1Exception&) {
        // Only the bytes are read: a header that does not decode begins no element.
        return std::nullopt;
    }
    if (!header || !header->length || *header->length > data.size() - header->size) return std::nullopt;
    const size_t size = header->size + *header->length;
    const TLV element{header->tag, data.subspan(header->size, *header->length), data.first(size)};
    data = data.subspan(size);
    return element;
}

std::optional<Blob> FindTLVValue(ByteView data, uint8_t tag, size_t occurrence) {
    ByteReader in(data);
    size_t seen = 0;
    do {
        const uint8_t found = in.U8();
        if (found == 0x00 || found == 0xFF) break;
        const auto value = ReadValue(in, ReadLength(in));
        if (!value) break;
        if (found == tag && ++seen == occurrence) return Blob(*value);
    } while (!in.AtEnd());
    return std::nullopt;
}

Blob StripBERPadding(ByteView content) {
    return LeadingObjects(content, StartsObject);
}

Blob CutToLeadingObjects(ByteView content) {
    if (std::all_of(content.begin(), content.end(), [](uint8_t byte) { return byte == 0x00; })) return {};
    return LeadingObjects(content, StartsAnyObject);
}

}  // namespace tul
