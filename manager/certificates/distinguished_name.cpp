/*
 * Turns X.509 Names into text for display. Decode and DecodeCoder walk the relative names, and Add
 * sorts each attribute into the list for its kind or, if the table lacks its OID, into the list of
 * others. The text methods then gather the items in table order or in reverse, and Join puts them
 * together. UncutNameText stands apart: it alters a decoded Name and leaves the formatting to the
 * library.
 */
#include "manager/certificates/distinguished_name.h"

#include <algorithm>

#include "lib/core/asn_util.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/core/text.h"

using namespace tul;

namespace {

struct Kind {
    const char* label;
    const char* oid;
};

// A kind's place here is its index in values_ and sets the order of the texts, so moving a row
// changes what is shown. The number of rows must match kKindCount: a missing one would leave null
// pointers for label and OID.
constexpr std::array<Kind, zrDistinguishedName::kKindCount> kKinds{{
    {"c", "2.5.4.6"},
    {"st", "2.5.4.8"},
    {"l", "2.5.4.7"},
    {"o", "2.5.4.10"},
    {"ou", "2.5.4.11"},
    {"title", "2.5.4.12"},
    {"initials", "2.5.4.43"},
    {"givenName", "2.5.4.42"},
    {"sn", "2.5.4.4"},
    {"ps", "2.5.4.65"},
    {"dnQualifier", "2.5.4.46"},
    {"generationQualifier", "2.5.4.44"},
    {"cn", "2.5.4.3"},
    {"serial number", "2.5.4.5"},
    {"e", "1.2.840.113549.1.9.1"},
    {"name", "2.5.4.41"},
    {"street", "2.5.4.9"},
}};

bool HasZeroCharacter(const BERCoder& value) {
    // A BMPString has two octets per character, and the letter A is 00 41. A search by octets
    // would therefore find a zero in plain Latin text, so whole characters are searched.
    if (value.getTag() == tag::BmpString) return BigEndianToWide(value.getValue()).find(u'\0') != std::string::npos;
    if (value.getTag() == tag::Utf8String) {
        // Overlong forms can spell a zero too.
        std::u16string wide;
        Utf8ToWide(AsText(value.getValue()), wide);
        if (wide.find(u'\0') != std::string::npos) return true;
    }
    // UTF-8 text without a zero in its converted form gets this search by octets as well.
    return AsText(value.getValue()).find('\0') != std::string::npos;
}

std::string ValueText(const BERCoder& value) {
    // This test comes before the choice by type, so that it covers the string types below alike.
    if (HasZeroCharacter(value)) return blob2hex(value.getValue());
    switch (value.getTag().FirstOctet()) {
        case tag::T61String:
        case tag::PrintableString:
        case tag::IA5String:
            return Latin1ToUtf8(AsnUtil::value_to_text(value));
        case tag::BmpString:
            return AsnUtil::BmpValueToText(value.getValue());
        case tag::Utf8String:
            return AsnUtil::Utf8ValueToText(value.getValue());
        default:
            return blob2hex(value.getValue());
    }
}

std::string Item(size_t kind, const std::string& value) {
    // The parentheses matter: they make a std::string first. Without them, adding '=' to the label
    // would move the pointer instead of joining text.
    return kKinds[kind].label + ('=' + value);
}

std::string Join(const std::vector<std::string>& items, const std::string& prefix, std::string_view separator) {
    std::string text;
    // An empty text marks the first item, which gets no separator. This works because an item is
    // never empty: it holds at least its equals sign.
    for (const std::string& item : items) text.append(text.empty() ? "" : separator).append(prefix + item);
    return text;
}

}  // namespace

std::string UncutNameText(ByteView der) {
    BERCoder name = BERCoder::Decode(der);
    for (size_t rdn = 0; rdn < name.getSize(); ++rdn) {
        for (size_t attribute = 0; attribute < name[rdn].getSize(); ++attribute) {
            // An attribute with fewer than two elements has no value to look at, and index 1 would
            // lie past its end.
            if (name[rdn][attribute].getSize() < 2) continue;
            BERCoder& value = name[rdn][attribute][1];
            // What is not a string is written in hexadecimal.
            if (HasZeroCharacter(value)) value.setTag(tag::OctetString);
        }
    }
    return AsnUtil::asn_to_dn(name.Export());
}

void zrDistinguishedName::Decode(ByteView der) {
    try {
        DecodeCoder(BERCoder::Decode(der));
    } catch (const Exception&) {
        // What is not even an element has nothing to show.
    }
}

void zrDistinguishedName::DecodeCoder(const BERCoder& name) {
    ClearValues();
    // The try block encloses both loops, so a fault ends the whole walk rather than skipping one
    // attribute.
    try {
        for (const BERCoder& rdn : name) {
            for (const BERCoder& attribute : rdn) Add(attribute);
        }
    } catch (const Exception&) {
        // The attributes before the fault stay.
    }
}

void zrDistinguishedName::Add(const BERCoder& attribute) {
    const Blob& oid = attribute[0].getValue();
    for (size_t kind = 0; kind < kKindCount; ++kind) {
        // Stored OIDs are contents octets, so the dotted form from the table is encoded before the
        // comparison. The return keeps a matched attribute out of the others.
        if (AsnUtil::encode_oid(kKinds[kind].oid) == oid) return values_[kind].push_back(ValueText(attribute[1]));
    }
    // The complete element is kept, with tag and length, and GetLineText shows it so in
    // hexadecimal.
    others_.push_back({oid, attribute[1].Export()});
}

bool zrDistinguishedName::IsEmpty() const {
    return std::all_of(values_.begin(), values_.end(), [](const auto& values) { return values.empty(); });
}

std::vector<std::string> zrDistinguishedName::WellKnownItems() const {
    std::vector<std::string> items;
    for (size_t kind = 0; kind < kKindCount; ++kind) {
        // Values of one kind keep the order in which they were read, though the kinds follow the
        // table and not the Name.
        for (const std::string& value : values_[kind]) items.push_back(Item(kind, value));
    }
    return items;
}

std::string zrDistinguishedName::GetLineText() const {
    std::vector<std::string> items = WellKnownItems();
    for (const OtherAttribute& other : others_)
        items.push_back(AsnUtil::decode_oid(other.oid) + '=' + blob2hex(other.der));
    return Join(items, "", ", ");
}

std::string zrDistinguishedName::GetBlockText(const std::string& prefix) const {
    std::vector<std::string> items = WellKnownItems();
    // This also turns round the values within a kind: ou=A, ou=B, cn=Me becomes cn=Me, ou=B, ou=A.
    // GetListText reverses only the kinds and gives cn=Me, ou=A, ou=B.
    std::reverse(items.begin(), items.end());
    return Join(items, prefix, "\n");
}

std::string zrDistinguishedName::GetListText() const {
    std::vector<std::string> items;
    // The test comes before the decrement takes effect, so the body sees 16 down to 0 and the
    // unsigned index never wraps inside it.
    for (size_t kind = kKindCount; kind-- > 0;) {
        for (const std::string& value : values_[kind]) items.push_back(Item(kind, value));
    }
    return Join(items, "    ", ",\n");
}
