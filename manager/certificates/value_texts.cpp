/*
 * Turns certificate values into text for display. DecodeAsnString picks the treatment by the
 * element's tag and sends the plain string types through BytesToText, which replaces the whole
 * value by a placeholder if a single byte is not displayable.
 */
#include <algorithm>
#include <cstdio>

#include "lib/core/asn_util.h"
#include "lib/core/conversions.h"
#include "manager/certificates/certificate.h"

using namespace tul;

namespace {

constexpr auto kNotShown = "...";

}  // namespace

std::string zrCert::OidToText(ByteView oid) {
    return AsnUtil::decode_oid(oid);
}

Blob zrCert::TextToOid(std::string_view dotted) {
    return AsnUtil::encode_oid(dotted);
}

// Quotes toggle a flag and stay in the text. In a="x,y",b=z the first comma is kept and the second
// becomes a line break.
std::string zrCert::BreakDNAtCommas(std::string_view name) {
    std::string lines(name);
    bool quoted = false;
    for (char& character : lines) {
        if (character == '"') quoted = !quoted;
        if (character == ',' && !quoted) character = '\n';
    }
    return lines;
}

std::string zrCert::DateToText(const Date& date) {
    // Six ints of at most 11 characters, five separators and the closing zero take 72 bytes, so
    // the buffer suffices.
    char text[80];
    std::snprintf(text, sizeof text, "%02i.%02i.%02i %02i:%02i:%02i", date.Day(), date.Month(), date.Year(),
                  date.Hour(), date.Minute(), date.Second());
    return text;
}

std::string zrCert::DecodeAsnString(ByteView der) {
    const BERCoder element = BERCoder::Decode(der);
    const Blob& value = element.getValue();
    switch (element.getTag().FirstOctet()) {
        case tag::BitString:
        case tag::PrintableString:
        case tag::T61String:
        case tag::VisibleString:
            return BytesToText(value);
        case tag::IA5String:
            return AsnUtil::value_to_text(element);
        case tag::Utf8String:
        case tag::BmpString:
            // These types are recognised but not converted, which the placeholder shows; a tag not
            // listed gives an empty text instead.
            return kNotShown;
        default:
            return {};
    }
}

bool zrCert::IsDisplayable(ByteView bytes) {
    constexpr std::string_view kGermanLetters = "\xC4\xD6\xDC\xDF\xE4\xF6\xFC";
    // Empty input passes, so BytesToText returns an empty text for it and not the placeholder.
    return std::all_of(bytes.begin(), bytes.end(), [&](uint8_t byte) {
        return (byte >= ' ' && byte <= '~') || kGermanLetters.find(static_cast<char>(byte)) != kGermanLetters.npos;
    });
}

std::string zrCert::BytesToText(ByteView bytes) {
    return IsDisplayable(bytes) ? blob2string(bytes) : kNotShown;
}

std::string zrCert::IpAddressToText(ByteView address) {
    constexpr size_t kIpv4Size = 4;
    // Any other length, such as the 16 bytes of an IPv6 address, is given in hexadecimal.
    if (address.size() != kIpv4Size) return blob2hex(address);
    std::string text;
    for (const uint8_t octet : address) text += (text.empty() ? "" : ".") + std::to_string(octet);
    return text;
}
