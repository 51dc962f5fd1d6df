/*
 * Describes a card and its token as one XML text. The builder hands a single string down through
 * the writers, and each appends whole elements to it, first the profiles on offer, then the
 * current one, then the token's PINs and holder. Questions to the card are asked while an element
 * is still being put together, so an exception leaves the string at the end of the last complete
 * one.
 */
#include "pkcs11/front/card_description.h"

#include "lib/cards/device_failure.h"
#include "lib/cards/token/scard_token.h"
#include "lib/core/text.h"
#include "pkcs11/front/profile_settings.h"

namespace PKCS11 {
namespace {

using tul::ProfileParameterKind;
using tul::TokenProfileType;

// Marks a range without a retry counter; RangeElement then leaves the attribute out instead of
// printing -1.
constexpr int32_t kUnknownRetries = -1;

constexpr std::pair<const char*, ProfileParameterKind> kProfileRanges[] = {
    {"sopin", ProfileParameterKind::SOPin},
    {"pin", ProfileParameterKind::UserPin},
    {"cardpin", ProfileParameterKind::CardPin},
    {"pinretries", ProfileParameterKind::RetryCounter},
    {"serialnumber", ProfileParameterKind::SerialNumber},
};

std::string Element(const std::string& name, std::string_view content) {
    return "<" + name + ">" + std::string(content) + "</" + name + ">";
}

std::string Attribute(const std::string& name, size_t number) {
    return " " + name + "=\"" + std::to_string(number) + "\"";
}

std::string RangeElement(const std::string& name, tul::SizeRange range, int32_t retries = kUnknownRetries) {
    const std::string tries = retries == kUnknownRetries ? "" : Attribute("retries", retries);
    return "<" + name + Attribute("min", range.min) + Attribute("max", range.max) + tries + "/>";
}

std::string EscapedText(const tul::Blob& cardBytes) {
    std::string text;
    for (const char c : tul::CardTextToUtf8(cardBytes)) {
        if (c == '&') {
            text += "&amp;";
        } else if (c == '<') {
            text += "&lt;";
        } else if (c == '>') {
            text += "&gt;";
        } else if (static_cast<uint8_t>(c) >= ' ' && c != '\x7F') {
            // The cast above keeps the bytes of multibyte UTF-8, which a signed char would put
            // below the blank. Control characters are dropped, as XML 1.0 forbids nearly all of
            // them. Quotes may stay, since the text becomes element content and not an attribute.
            text += c;
        }
    }
    return text;
}

bool IsOffered(TokenProfileType kind) {
    return kind != TokenProfileType::CNS && kind != TokenProfileType::QvMiniDriver &&
           kind != TokenProfileType::RaakMiniDriver;
}

void WriteProfileXml(std::string& xml, tul::ISCardOS& os, TokenProfileType kind) {
    // Leaves the kind out of the list only: if the card has such a profile now, WriteCardXml still
    // names it as the current one.
    if (!IsOffered(kind)) return;
    // Collected apart from xml, so that a range the card refuses drops this profile as a whole and
    // leaves no open element.
    std::string content = Element("name", ProfileKindName(kind));
    for (const auto& [name, parameter] : kProfileRanges) {
        content += RangeElement(name, os.GetPinLengthRange(kind, parameter));
    }
    xml += Element("profile", content);
}

void WriteTokenXml(std::string& xml, tul::SCardToken& token) {
    xml += RangeElement("userpin", token.GetUserPinLengths(), token.GetUserPinRetries());
    xml += RangeElement("sopin", token.GetSOPinLengths(), token.GetSOPinRetries());
    if (const tul::Blob holder = token.GetTokenData(); !holder.empty())
        xml += Element("cardholder", EscapedText(holder));
}

void WriteCardXml(std::string& xml, tul::ISCardOS& os, tul::SCardToken* token) {
    for (const TokenProfileType kind : os.GetSupportedProfileTypes()) WriteProfileXml(xml, os, kind);
    xml += Element("currentprofile", ProfileKindName(os.GetTokenProfileType()));
    if (token) WriteTokenXml(xml, *token);
}

}  // namespace

// Without os the token is not asked either, and the root element is empty.
std::string BuildCardDescriptionXml(tul::ISCardOS* os, tul::SCardToken* token) {
    std::string content;
    // What the card answers ends the description where it stands, and what is known so far is still of use. A card
    // that fails, or goes, would make it look shorter than the card is: that is thrown.
    if (os) tul::TolerateAnswers([&] { WriteCardXml(content, *os, token); });
    return R"(<?xml version="1.0" encoding="utf-8" ?>)" + Element("root", content);
}

}  // namespace PKCS11
