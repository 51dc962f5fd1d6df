#include "sim/core/bytes.h"

#include <charconv>
#include <stdexcept>

#include "sim/core/status.h"

namespace sim {

Bytes Hex(std::string_view digits) {
    std::string text(digits);
    std::erase(text, ' ');
    if (text.size() % 2 != 0) throw std::invalid_argument("odd number of hexadecimal digits: " + text);
    Bytes bytes(text.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char* pair = text.data() + 2 * i;
        if (std::from_chars(pair, pair + 2, bytes[i], 16).ptr != pair + 2) {
            throw std::invalid_argument("not hexadecimal: " + text);
        }
    }
    return bytes;
}

std::string ToHex(ByteView bytes) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : bytes) text += {kDigits[byte >> 4], kDigits[byte & 0x0F]};
    return text;
}

Bytes Ascii(std::string_view text) {
    return {text.begin(), text.end()};
}

Bytes BigEndian16(size_t value) {
    return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

Bytes Join(std::initializer_list<ByteView> parts) {
    Bytes joined;
    for (const ByteView part : parts) Append(joined, part);
    return joined;
}

void Append(Bytes& to, ByteView bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

uint8_t Cursor::U8() {
    return Take(1).front();
}

uint16_t Cursor::U16() {
    const uint8_t high = U8();
    return static_cast<uint16_t>(high << 8 | U8());
}

Bytes Cursor::Take(size_t count) {
    Require(count <= Left(), sw::WrongLength);
    const ByteView taken = rest_.first(count);
    rest_ = rest_.subspan(count);
    return {taken.begin(), taken.end()};
}

void Cursor::Expect(const Bytes& bytes) {
    Require(Take(bytes.size()) == bytes, sw::WrongData);
}

void Cursor::ExpectEnd() const {
    Require(rest_.empty(), sw::WrongLength);
}

}  // namespace sim
