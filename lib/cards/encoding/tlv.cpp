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

uint32_t ReadTag(ByteReader& in) {
    uint32_t octets = in.U8();
    for (bool more = (octets & tag::NumberBits) == tag::NumberBits; more; more = octets & kMoreTagOctets) {
        octets = octets << 8 | in.U8();
    }
    return octets;
}

/// Reads a length and its value; nothing if the length is indefinite or passes the end.
std::optional<ByteView> ReadValue(ByteReader& in) {
    size_t length = in.U8();
    if (length == kIndefiniteLength) return std::nullopt;
    if (length & kLongForm) {
        const ByteView digits = in.View(length - kLongForm);
        length = 0;
        for (const uint8_t digit : digits) {
            if (length > in.Remaining() >> 8) return std::nullopt;
            length = length << 8 | digit;
        }
    }
    if (length > in.Remaining()) return std::nullopt;
    return in.View(length);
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
        if (!ReadValue(in)) break;
        whole = content.size() - in.Remaining();
    }
    return Blob(content.first(whole));
}

}  // namespace

Blob MakeTLV(uint8_t tag, ByteView value) {
    // The coder would drop the value of a constructed tag, so the tag is put in afterwards.
    Blob element = ber::OctetString(value).Export();
    element.front() = tag;
    return element;
}

std::optional<TLV> TakeTLV(ByteView& data) {
    try {
        ByteReader in(data);
        const uint32_t found = ReadTag(in);
        const auto value = ReadValue(in);
        if (!value) return std::nullopt;
        const TLV element{found, *value, data.first(data.size() - in.Remaining())};
        data = data.last(in.Remaining());
        return element;
    } catch (const OutOfRangeException&) {
        return std::nullopt;
    }
}

std::optional<Blob> FindTLVValue(ByteView data, uint8_t tag, size_t occurrence) {
    ByteReader in(data);
    size_t seen = 0;
    do {
        const uint8_t found = in.U8();
        if (found == 0x00 || found == 0xFF) break;
        const auto value = ReadValue(in);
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
