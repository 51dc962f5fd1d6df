/*
 * Converts a distinguished name between its one-line text and its DER form. Parsing works inwards:
 * the line is cut into RDNs, an RDN into attributes, and an attribute into type and value. The
 * cuts leave backslashes and quotation marks in place, and ParseValue resolves them at the end.
 * Writing walks the decoded elements and quotes what the parser would otherwise take for syntax.
 * Both directions reverse the RDNs, because the text starts with the last one of the DER sequence.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "lib/core/asn_util.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

namespace tul {
namespace {

constexpr auto npos = std::string_view::npos;

struct AttributeName {
    std::string_view name;
    std::string_view oid;
};

/// Of two names for one OID the first is written.
constexpr AttributeName kAttributeNames[] = {
    {"cn", "2.5.4.3"},
    {"l", "2.5.4.7"},
    {"st", "2.5.4.8"},
    {"s", "2.5.4.8"},
    {"o", "2.5.4.10"},
    {"ou", "2.5.4.11"},
    {"c", "2.5.4.6"},
    {"street", "2.5.4.9"},
    {"dc", "0.9.2342.19200300.100.1.25"},
    {"e", "1.2.840.113549.1.9.1"},
    {"sn", "2.5.4.4"},
    {"g", "2.5.4.42"},
    {"serialNumber", "2.5.4.5"},
    {"nameDistinguisher", "0.2.262.1.10.7.20"},
};

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    // Folds only A to Z, so the result does not depend on the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string OidToName(const Blob& oid) {
    std::string dotted = AsnUtil::decode_oid(oid);
    for (const AttributeName& known : kAttributeNames) {
        if (known.oid == dotted && AsnUtil::encode_oid(dotted) == oid) return std::string(known.name);
    }
    return dotted;
}

Blob NameToOid(std::string_view name) {
    constexpr std::string_view kPrefix = "OID.";
    for (const AttributeName& known : kAttributeNames) {
        if (EqualIgnoringCase(known.name, name)) return AsnUtil::encode_oid(known.oid);
    }
    if (EqualIgnoringCase(name.substr(0, kPrefix.size()), kPrefix)) name.remove_prefix(kPrefix.size());
    // encode_oid turns an empty text into empty contents without an error, so a missing type has
    // to be refused here.
    if (name.empty()) throw LogicalException("error", "AsnUtil::encode_oid");
    return AsnUtil::encode_oid(name);
}

/// Cuts at each separator that is neither escaped nor in quotation marks. There is always a last piece.
std::vector<std::string_view> Split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            // Skips the escaped character, so it can neither cut nor open a quotation. Both
            // characters stay in the piece.
            ++i;
        } else if (text[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && separators.find(text[i]) != npos) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string_view TrimLeadingSpaces(std::string_view text) {
    return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

/// Resolves the backslashes and drops the spaces at the end that none protects.
std::string Unescape(std::string_view text) {
    std::string value;
    size_t keep = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool escaped = text[i] == '\\';
        // A single backslash at the very end has nothing to protect and is dropped.
        if (escaped && ++i == text.size()) break;
        value += text[i];
        // An escaped space counts as content. A letter, a backslash and two spaces give the letter
        // and one space.
        if (escaped || text[i] != ' ') keep = value.size();
    }
    return value.substr(0, keep);
}

BERCoder ParseValue(std::string_view text, AsnUtil::StringForm form) {
    text = TrimLeadingSpaces(text);
    const std::string value = Unescape(text);
    // The raw text decides the form, so a value that starts with an escaped '#' or quotation mark
    // is a plain one.
    if (text.starts_with('#')) return AsnUtil::get_asn_value(value, form);
    if (text.starts_with('"')) return AsnUtil::get_plain_value(value.substr(1, value.size() - 2), form);
    return AsnUtil::get_plain_value(value, form);
}

BERCoder ParseAttribute(std::string_view text) {
    // Only the first '=' separates; later ones belong to the value.
    const size_t equals = text.find('=');
    if (equals == npos) throw LogicalException("error", "AsnUtil::push_typevalue");
    std::string_view type = TrimLeadingSpaces(text.substr(0, equals));
    type = type.substr(0, type.find_last_not_of(' ') + 1);

    // An e-mail address contains '@', which is not in the printable set and would turn the value
    // into a BMPString.
    const auto form = EqualIgnoringCase(type, "e") ? AsnUtil::StringForm::IA5 : AsnUtil::StringForm::Printable;
    BERCoder oid(tag::Oid, NameToOid(type));
    return ber::Sequence(std::move(oid), ParseValue(text.substr(equals + 1), form));
}

BERCoder ParseRdn(std::string_view text) {
    std::vector<std::string_view> pieces = Split(text, "+");
    // Tolerates a '+' at the end. An empty piece between two others fails in ParseAttribute, as it
    // has no '='.
    if (pieces.back().empty()) pieces.pop_back();

    std::vector<BERCoder> attributes;
    attributes.reserve(pieces.size());
    for (const std::string_view piece : pieces) attributes.push_back(ParseAttribute(piece));
    // Orders by the octets of the OID, then of the value, so `sn=Doe + cn=John` stores cn (55 04
    // 03) before sn (55 04 04).
    const auto sortKey = [](const BERCoder& attribute) { return attribute[0].getValue() + attribute[1].getValue(); };
    std::stable_sort(attributes.begin(), attributes.end(),
                     [&](const BERCoder& a, const BERCoder& b) { return sortKey(a) < sortKey(b); });

    BERCoder rdn = ber::Set();
    for (BERCoder& attribute : attributes) rdn.append(std::move(attribute));
    return rdn;
}

void RequireForm(bool holds) {
    if (!holds) throw LogicalException("error", "AsnUtil::asn_to_dn");
}

}  // namespace

std::string AsnUtil::quote_value(std::string_view value) {
    // Spaces at either end would be trimmed when the text is parsed, so they need the marks too.
    bool needsQuotes =
        value.starts_with(' ') || value.ends_with(' ') || value.find_first_of(kSpecialCharacters) != npos;
    std::string text;
    for (const uint8_t& byte : AsBytes(value)) {
        if (byte < 0x20 || byte == 0xFF) {
            text += '\\' + blob2hex({&byte, 1});
            needsQuotes = true;
            continue;
        }
        if (byte == '"' || byte == '\\') text += '\\';
        text += static_cast<char>(byte);
    }
    return needsQuotes ? '"' + text + '"' : text;
}

std::string AsnUtil::asn_to_dn(ByteView der) {
    const BERCoder name = BERCoder::Decode(der);
    RequireForm(name.getTag() == tag::Sequence);

    std::string text;
    // The test decrements i, so the body sees the index of the current RDN, and i > 0 below means
    // that another follows.
    for (size_t i = name.getSize(); i-- > 0;) {
        const BERCoder& rdn = name[i];
        RequireForm(rdn.getTag() == tag::Set);
        const char* joint = "";
        for (const BERCoder& attribute : rdn) {
            RequireForm(attribute.getTag() == tag::Sequence && attribute.getSize() == 2);
            text += std::exchange(joint, " + ");
            text += OidToName(attribute[0].getValue());
            text += '=' + quote_value(value_to_text(attribute[1]));
        }
        if (i > 0) text += ", ";
    }
    return text;
}

Blob AsnUtil::dn_to_asn(std::string_view text) {
    std::vector<std::string_view> rdns = Split(text, ",;");
    // Drops what a final separator leaves, with or without one space after it. An empty line
    // becomes an empty sequence.
    if (rdns.back().size() < 2) rdns.pop_back();

    BERCoder name = ber::Sequence();
    // Inserting at the front reverses the order: `cn=Doe, c=DE` stores c first.
    for (const std::string_view rdn : rdns) name.insertComponent(0) = ParseRdn(rdn);
    return name.Export();
}

}  // namespace tul
