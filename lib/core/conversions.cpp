/*
 * Converts byte blobs to and from hexadecimal text, big- and little-endian integers and
 * two's-complement numbers, and also reads files and makes UUIDs. The functions share no state;
 * the spaced hex parser goes through the plain one, and the 32-bit writer through the 16-bit one.
 * Numbers of a wrong size end in an exception, while file reading reports failure by its return
 * value.
 */
#include "lib/core/conversions.h"

#include <filesystem>
#include <fstream>

#include "lib/core/byte_reader.h"
#include "lib/core/exceptions.h"
#include "platform/entropy.h"

namespace tul {
namespace {

uint8_t HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw BadException("unexpected character", "Integer::SetStringRepresentation(16)");
}

}  // namespace

Blob hex2blob(std::string_view text) {
    // A sign, and a prefix behind it, count towards the length like leading zeros.
    const bool hasPrefix = text.size() >= 3 && text.starts_with("0x");
    if (hasPrefix) text.remove_prefix(2);
    // Sized before a sign is removed: "-0x12" has five characters and gives 00 00 12, while
    // "0x123" gives 01 23.
    Blob bytes((text.size() + 1) / 2);
    if (!hasPrefix && text.starts_with("-0x")) {
        text.remove_prefix(3);
    } else if (!hasPrefix && (text.starts_with('-') || text.starts_with('+'))) {
        text.remove_prefix(1);
    }

    for (size_t i = 0; i < text.size(); ++i) {
        // Fills from the right, so an odd first digit lands in the low half of the first byte. The
        // |= relies on bytes that start as zero.
        bytes[bytes.size() - 1 - i / 2] |= HexDigit(text[text.size() - 1 - i]) << (i % 2 * 4);
    }
    return bytes;
}

Blob spacedhex2blob(std::string_view text) {
    std::string digits(text);
    // Only the space character goes; a tab or line break still reaches HexDigit and throws.
    std::erase(digits, ' ');
    return hex2blob(digits);
}

std::string blob2hex(ByteView bytes) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (const uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::string blob2string(ByteView bytes) {
    return std::string(AsText(bytes));
}

uint16_t blob2short(ByteView bytes) {
    if (bytes.size() != 2) throw LogicalException("bad size", "blob2short");
    return ByteReader(bytes).U16();
}

Blob short2blob(uint16_t value) {
    return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

uint32_t blob2long(ByteView bytes) {
    if (bytes.size() > 4) throw LogicalException("bad size", "blob2long");
    return static_cast<uint32_t>(ByteReader(bytes).Number(bytes.size()));
}

Blob long2blob(uint32_t value) {
    return short2blob(value >> 16) + short2blob(value & 0xFFFF);
}

uint32_t LittleEndianAt(ByteView bytes, size_t at, size_t size) {
    if (size == 0 || size > 4) throw LogicalException("bad size", "LittleEndianAt");
    // Compares by subtraction because at + size could wrap around for a huge at.
    if (at > bytes.size() || size > bytes.size() - at) Blob::outofrange();
    uint32_t value = 0;
    // Runs from the last byte down: 34 12 gives 0x12, then 0x1234.
    for (size_t index = size; index-- > 0;) value = value << 8 | bytes[at + index];
    return value;
}

void SetLittleEndianAt(Blob& bytes, size_t at, size_t size, uint32_t value) {
    // The size < 4 test must precede the shift, since shifting 32 bits by 32 is undefined. 0x100
    // in one byte is refused because 0x100 >> 8 is 1.
    if (size == 0 || size > 4 || (size < 4 && value >> (8 * size) != 0)) {
        throw LogicalException("bad size", "SetLittleEndianAt");
    }
    if (at > bytes.size() || size > bytes.size() - at) Blob::outofrange();
    for (size_t index = 0; index < size; ++index, value >>= 8) bytes[at + index] = static_cast<uint8_t>(value);
}

Blob unsigned2integer(ByteView number) {
    return !number.empty() && (number.front() & 0x80) ? Blob{0x00} + Blob(number) : Blob(number);
}

int32_t integer2long(ByteView bytes) {
    if (bytes.empty()) throw OutOfRangeException("Blob is empty", "Integer::Import");
    // Starting at -1 extends the sign: a single 80 gives -256 + 128 = -128.
    int64_t value = bytes[0] < 0x80 ? 0 : -1;
    for (const uint8_t byte : bytes) {
        value = value * 256 + byte;
        // Checking in each round keeps the next multiplication within 64 bits, however long the
        // input. Redundant leading 00 or FF bytes just leave 0 or -1.
        if (value > INT32_MAX) throw LogicalException("integer to big", "integer2long");
        if (value < INT32_MIN) throw LogicalException("integer to small", "integer2long");
    }
    return static_cast<int32_t>(value);
}

bool file2blob(std::string_view path, Blob& content) {
    std::ifstream file;
    file.rdbuf()->pubsetbuf(nullptr, 0);  // Key files pass through here, and the stream would not wipe its buffer.
    file.open(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);

    Blob bytes;
    Blob chunk(4096);
    while (file) {
        file.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        bytes.append(ByteView(chunk).first(file.gcount()));
    }
    // A file that did not open skips the loop without reaching its end, so it fails here; an empty
    // file succeeds with no bytes.
    if (file.bad() || !file.eof()) return false;
    content = std::move(bytes);
    return true;
}

std::string createUUID() {
    std::optional<std::string> uuid = platform::NewUuid();
    if (!uuid) throw SmartcardException("no random data from the system", "createUUID()");
    return std::move(*uuid);
}

}  // namespace tul
