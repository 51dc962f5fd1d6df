#include "prompter/hex_pin.h"

#include <cstdint>

namespace {

std::optional<uint8_t> HexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> BytesOfHexPin(std::string_view text) {
    // The manager reads a PIN typed in hexadecimal with the library's hex2blob, which this program cannot link; the
    // same typing must give the same PIN here. So the length of the text, a sign and a prefix behind it counted, sets
    // the number of bytes.
    const bool hasPrefix = text.size() >= 3 && text.starts_with("0x");
    if (hasPrefix) text.remove_prefix(2);
    std::string bytes((text.size() + 1) / 2, '\0');
    if (!hasPrefix && text.starts_with("-0x")) {
        text.remove_prefix(3);
    } else if (!hasPrefix && (text.starts_with('-') || text.starts_with('+'))) {
        text.remove_prefix(1);
    }

    for (size_t i = 0; i < text.size(); ++i) {
        const std::optional<uint8_t> digit = HexDigit(text[text.size() - 1 - i]);
        if (!digit) return std::nullopt;
        bytes[bytes.size() - 1 - i / 2] = static_cast<char>(bytes[bytes.size() - 1 - i / 2] | *digit << (i % 2 * 4));
    }
    return bytes;
}
