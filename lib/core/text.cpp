/*
 * Converts between UTF-8, UTF-16 and ISO 8859-1. TakeCodePoint does all the UTF-8 decoding and
 * AppendUtf8 all the encoding. The decoder is lenient about overlong forms and surrogates, so
 * IsValidUtf8 adds the strict tests on top of it, and Utf8ToLatin1 and CardTextToUtf8 call that
 * before they rely on the text.
 */
#include "lib/core/text.h"

#include <bit>

namespace tul {
namespace {

constexpr char32_t kFirstSupplementary = 0x10000;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kHighSurrogate = 0xD800;
constexpr char32_t kLowSurrogate = 0xDC00;

bool IsSurrogate(char32_t unit, char32_t kind) {
    // Clearing the low ten bits leaves the start of the surrogate range: DE00 becomes DC00, a low
    // surrogate.
    return (unit & ~char32_t{0x3FF}) == kind;
}
bool IsSurrogate(char32_t unit) {
    return IsSurrogate(unit, kHighSurrogate) || IsSurrogate(unit, kLowSurrogate);
}

size_t Utf8Length(char32_t code) {
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < kFirstSupplementary ? 3 : 4;
}

/// Consumes one sequence of a text that is not empty. A broken one is consumed with the byte that broke it.
std::optional<char32_t> TakeCodePoint(std::string_view& text) {
    const auto take = [&] {
        const auto byte = static_cast<uint8_t>(text.front());
        text.remove_prefix(1);
        return byte;
    };
    const uint8_t lead = take();
    const int length = std::countl_one(lead);
    if (length == 0) return lead;
    // One leading 1 bit marks a stray continuation byte, and seven or eight are FE and FF. Lengths
    // 5 and 6 go on, so that a complete sequence is consumed before its value is judged.
    if (length == 1 || length >= 7) return std::nullopt;

    char32_t code = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        // A text that ends early supplies 0, which fails the continuation test like any other
        // wrong byte.
        const uint8_t next = text.empty() ? 0 : take();
        if ((next & 0xC0) != 0x80) return std::nullopt;
        // For E2 82 AC the lead gives 2, then code grows to 0x82 and 0x20AC.
        code = code << 6 | (next & 0x3F);
    }
    if (code > kLastCodePoint) return std::nullopt;
    return code;
}

void AppendUtf8(std::string& text, char32_t code) {
    constexpr uint8_t kLeadBits[] = {0x00, 0xC0, 0xE0, 0xF0};
    size_t following = Utf8Length(code) - 1;
    text += static_cast<char>(kLeadBits[following] | code >> (6 * following));
    while (following-- > 0) text += static_cast<char>(0x80 | (code >> (6 * following) & 0x3F));
}

}  // namespace

bool Utf8ToWide(std::string_view utf8, std::u16string& wide) {
    wide.clear();
    utf8 = utf8.substr(0, utf8.find('\0'));
    wide.reserve(utf8.size());
    bool clean = true;
    while (!utf8.empty()) {
        const std::optional<char32_t> code = TakeCodePoint(utf8);
        if (!code) {
            wide += u'?';
            clean = false;
        } else if (*code < kFirstSupplementary) {
            wide += static_cast<char16_t>(*code);
        } else {
            wide += static_cast<char16_t>(kHighSurrogate + ((*code - kFirstSupplementary) >> 10));
            // 0x10000 has its low ten bits clear, so they need no subtraction: U+1F600 becomes
            // D83D DE00.
            wide += static_cast<char16_t>(kLowSurrogate + (*code & 0x3FF));
        }
    }
    return clean;
}

std::string WideToUtf8(std::u16string_view wide) {
    std::string text;
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t code = wide[i];
        if (IsSurrogate(code, kHighSurrogate) && i + 1 < wide.size() && IsSurrogate(wide[i + 1], kLowSurrogate)) {
            code = kFirstSupplementary + ((code - kHighSurrogate) << 10) + (wide[++i] - kLowSurrogate);
        }
        // A joined pair is at least 0x10000, so only an unpaired surrogate is replaced here.
        AppendUtf8(text, IsSurrogate(code) ? U'?' : code);
    }
    return text;
}

std::u16string BigEndianToWide(ByteView bytes) {
    std::u16string wide;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) wide += static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1]);
    return wide;
}

bool IsValidUtf8(std::string_view text) {
    while (!text.empty()) {
        const size_t before = text.size();
        const std::optional<char32_t> code = TakeCodePoint(text);
        // Comparing the bytes consumed with the shortest length catches overlong forms: C0 80
        // decodes to 0 from two bytes where one suffices.
        if (!code || IsSurrogate(*code) || before - text.size() != Utf8Length(*code)) return false;
    }
    return true;
}

std::string Latin1ToUtf8(std::string_view latin1) {
    std::string text;
    for (const uint8_t byte : AsBytes(latin1)) AppendUtf8(text, byte);
    return text;
}

std::optional<std::string> Utf8ToLatin1(std::string_view utf8) {
    if (!IsValidUtf8(utf8)) return std::nullopt;
    std::string latin1;
    while (!utf8.empty()) {
        // The text was validated above, so the decoder has a value here.
        const char32_t code = *TakeCodePoint(utf8);
        if (code > 0xFF) return std::nullopt;
        latin1 += static_cast<char>(code);
    }
    return latin1;
}

std::string CardTextToUtf8(ByteView bytes) {
    const std::string_view text = AsText(bytes);
    return IsValidUtf8(text) ? std::string(text) : Latin1ToUtf8(text);
}

}  // namespace tul
