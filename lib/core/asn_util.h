#pragma once

#include <string>
#include <string_view>

#include "lib/core/ber_coder.h"

namespace tul {

/// The text forms of object identifiers, string values and distinguished names. Text is ISO 8859-1 unless said
/// otherwise. Malformed input throws the library's exceptions.
struct AsnUtil {
    /// The contents octets of a dotted OID of at least three arcs. An empty text gives none.
    static Blob encode_oid(std::string_view dotted);
    /// The dotted text of contents octets. None give an empty text.
    static std::string decode_oid(ByteView contents);

    /// What a value is stored as if all its characters fit; any other becomes a BMPString.
    enum class StringForm { Printable, IA5 };
    /// The string element for a value. After a leading '#' the value is given in hexadecimal.
    static BERCoder get_asn_value(std::string_view text, StringForm form);
    /// The same for a value in which '#' means nothing.
    static BERCoder get_plain_value(std::string_view text, StringForm form);
    /// The text of a string or time element up to its first zero, with '?' for each character above U+00FF. Any other
    /// element gives its contents in hexadecimal.
    static std::string value_to_text(const BERCoder& value);
    static std::string t61_to_latin1(ByteView contents);
    /// For display: the UTF-8 text of a value up to its first zero, cut to the whole characters that fit in 2047 bytes.
    /// What is malformed shows as '?'.
    static std::string Utf8ValueToText(ByteView contents);
    static std::string BmpValueToText(ByteView contents);

    /// One line for a DER Name, most specific part first: `cn="Doe, John" + sn=Doe, c=DE`.
    static std::string asn_to_dn(ByteView der);
    /// The DER Name of such a line. ';' separates like ',', attribute names may have any case or be dotted OIDs, and a
    /// backslash takes the next character as it is.
    static Blob dn_to_asn(std::string_view text);
    /// A value as asn_to_dn writes it: escaped, and in quotation marks where it needs them.
    static std::string quote_value(std::string_view value);

    /// The characters that have a meaning in the text of a name.
    static constexpr std::string_view kSpecialCharacters = "\"#+,;<=>\\";
};

}  // namespace tul
