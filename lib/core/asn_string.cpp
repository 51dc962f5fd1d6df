/*
 * Builds the string elements of names and turns such elements back into text. A value whose
 * characters all fit the requested form is stored with one octet each, and any other as a
 * BMPString with two. Reading goes by the tag and has two results: value_to_text narrows to ISO
 * 8859-1 for names, while the two display functions give UTF-8 of limited length. Except in a
 * value stored as it is, text ends at its first zero.
 */
#include <algorithm>
#include <optional>

#include "lib/core/asn_util.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/core/text.h"

namespace tul {
namespace {

/// The T.61 codes of the characters from A0 on: one octet, or an accent and its base letter.
constexpr uint8_t kFirstT61Character = 0xA0;
constexpr uint16_t kT61Codes[] = {
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A8, 0x00A5, 0x007C, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00E3, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00C5,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00CB, 0x00B9, 0x00EB, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0xC141, 0xC241, 0xC341, 0xC441, 0xC841, 0x00C5, 0x00E1, 0x00C7,  // C0
    0xC145, 0xC245, 0xC345, 0xC845, 0xC149, 0xC249, 0xC349, 0xC849,  // C8
    0x00E2, 0xC44E, 0xC14F, 0xC24F, 0xC34F, 0xC44F, 0xC84F, 0x00B4,  // D0
    0x00E9, 0xC155, 0xC255, 0xC355, 0xC855, 0xC259, 0x00EC, 0x00FB,  // D8
    0xC161, 0xC261, 0xC361, 0xC461, 0xC861, 0x00E5, 0x00F1, 0x00E7,  // E0
    0xC165, 0xC265, 0xC365, 0xC865, 0xC169, 0xC269, 0xC369, 0xC869,  // E8
    0x00F3, 0xC46E, 0xC16F, 0xC26F, 0xC36F, 0xC46F, 0xC86F, 0x00B8,  // F0
    0x00F9, 0xC175, 0xC275, 0xC375, 0xC875, 0xC279, 0x00FC, 0xC879,  // F8
};

std::optional<char> CharacterOfT61(uint16_t code) {
    const uint16_t* found = std::find(std::begin(kT61Codes), std::end(kT61Codes), code);
    if (found == std::end(kT61Codes)) return std::nullopt;
    // The position in the table is the result: C141 at index 32 gives C0. Of equal codes the first
    // counts.
    return static_cast<char>(kFirstT61Character + (found - kT61Codes));
}

/// Unlike the PrintableString of X.680, this set lacks the apostrophe.
bool IsPrintable(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           std::string_view(" ()+,-./:=?").find(c) != std::string_view::npos;
}

// Used for values given in hexadecimal, which may thus hold characters such as '"' or '+' and
// still be stored as a PrintableString.
bool IsPrintableOrSpecial(char c) {
    return IsPrintable(c) || AsnUtil::kSpecialCharacters.find(c) != std::string_view::npos;
}

bool IsAscii(char c) {
    return static_cast<uint8_t>(c) < 0x80;
}

std::string_view UpToZero(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

/// Pairs of digits, which blanks may separate.
std::string DecodeHexValue(std::string_view digits) {
    std::string value;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (digits[i] == ' ') continue;
        // The increment here and the one in the loop together step over the pair. Blanks may stand
        // only between pairs: "41 42" is accepted, "4 1" is not.
        const std::string_view pair = digits.substr(i++, 2);
        if (pair.size() < 2 || pair.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
            throw LogicalException("error", "AsnUtil::get_asn_value");
        }
        value += AsText(hex2blob(pair));
    }
    return value;
}

BERCoder StringElement(std::string_view value, AsnUtil::StringForm form, bool (*isPrintable)(char)) {
    const bool ia5 = form == AsnUtil::StringForm::IA5;
    // An empty value passes and becomes an empty element of the requested form. Zero counts as
    // ASCII, so an IA5String keeps it, while the BMPString below stops there.
    if (std::all_of(value.begin(), value.end(), ia5 ? IsAscii : isPrintable)) {
        return BERCoder(ia5 ? tag::IA5String : tag::PrintableString, AsBytes(value));
    }
    Blob units;
    for (const uint8_t character : AsBytes(UpToZero(value))) units += short2blob(character);
    return BERCoder(tag::BmpString, units);
}

std::string Narrow(std::u16string_view wide) {
    const auto isHigh = [](char16_t unit) { return (unit & 0xFC00) == 0xD800; };
    const auto isLow = [](char16_t unit) { return (unit & 0xFC00) == 0xDC00; };
    std::string text;
    for (size_t i = 0; i < wide.size() && wide[i] != 0; ++i) {
        // A surrogate pair is one character and shall give one '?'. The high half has already
        // written it, so the low half adds nothing; a lone half gets its own.
        const bool endsSurrogatePair = i > 0 && isHigh(wide[i - 1]) && isLow(wide[i]);
        if (!endsSurrogatePair) text += wide[i] <= 0xFF ? static_cast<char>(wide[i]) : '?';
    }
    return text;
}

std::string DisplayText(std::u16string_view wide) {
    constexpr size_t kMaxSize = 2047;
    const auto continuesCharacter = [](char c) { return (c & 0xC0) == 0x80; };

    const std::string text = WideToUtf8(wide.substr(0, wide.find(u'\0')));
    // The loop below steps back while the first byte cut off continues a character: if a two-byte
    // character starts at 2046, the size drops from 2047 to 2046. Uncut text is unaffected, since
    // text[size()] is the terminating zero.
    size_t size = std::min(text.size(), kMaxSize);
    while (continuesCharacter(text[size])) --size;
    return text.substr(0, size);
}

}  // namespace

std::string AsnUtil::Utf8ValueToText(ByteView contents) {
    std::u16string wide;
    Utf8ToWide(AsText(contents), wide);
    return DisplayText(wide);
}

std::string AsnUtil::BmpValueToText(ByteView contents) {
    return DisplayText(BigEndianToWide(contents));
}

BERCoder AsnUtil::get_asn_value(std::string_view text, StringForm form) {
    // Without the '#' the narrower printable set applies, so the two functions can store the same
    // characters under different tags.
    if (!text.starts_with('#')) return get_plain_value(text, form);
    return StringElement(DecodeHexValue(text.substr(1)), form, IsPrintableOrSpecial);
}

BERCoder AsnUtil::get_plain_value(std::string_view text, StringForm form) {
    return StringElement(text, form, IsPrintable);
}

std::string AsnUtil::value_to_text(const BERCoder& value) {
    const Blob& contents = value.getValue();
    // Only the first octet of the tag is compared, and each kind of string has its own decoding.
    switch (value.getTag().FirstOctet()) {
        case tag::T61String:
            return t61_to_latin1(contents);
        case tag::PrintableString:
        case tag::IA5String:
        case tag::UtcTime:
        case tag::GeneralizedTime:
            return std::string(UpToZero(AsText(contents)));
        case tag::Utf8String: {
            std::u16string wide;
            Utf8ToWide(AsText(contents), wide);
            return Narrow(wide);
        }
        case tag::BmpString:
            return Narrow(BigEndianToWide(contents));
        default:
            // Gives the contents alone, without tag and length, so the text does not tell which
            // type the element had.
            return blob2hex(contents);
    }
}

std::string AsnUtil::t61_to_latin1(ByteView contents) {
    std::string text;
    for (size_t i = 0; i < contents.size() && contents[i] != 0; ++i) {
        // The single octet is tried before the pair. C1 has no entry of its own, so C1 41 is
        // looked up as C141 and gives C0.
        std::optional<char> character = CharacterOfT61(contents[i]);
        if (!character && i + 1 < contents.size()) {
            character = CharacterOfT61(contents[i] << 8 | contents[i + 1]);
            // The base letter is used up with its accent and must not appear again.
            if (character) ++i;
        }
        // An octet without an entry stays as it is, which is how plain letters and digits get
        // through.
        text += character.value_or(static_cast<char>(contents[i]));
    }
    return text;
}

}  // namespace tul
