#include "lib/cards/encoding/tlv.h"

#include "lib/core/byte_reader.h"

namespace tul {
namespace {

constexpr uint8_t kLongForm = 0x80;
constexpr uint8_t kIndefiniteLength = 0x80;
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kContextConstructed = 0xA0;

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

}  // namespace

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
    ByteReader in(content);
    size_t whole = 0;
    while (in.Remaining() >= 2 && StartsObject(in.U8())) {
        if (in.Peek() == kIndefiniteLength) return Blob(content);
        if (in.Peek() & kLongForm && in.Remaining() == 1) break;
        if (!ReadValue(in)) break;
        whole = content.size() - in.Remaining();
    }
    return Blob(content.first(whole));
}

}  // namespace tul
