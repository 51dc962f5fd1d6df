/*
 * Checks the ASN.1 helpers for object identifiers, string values and distinguished names, mostly
 * in both directions between text and DER. Expected bytes are written out as hex or come from
 * OpenSSL, through its library or a certificate made by its command line tool. Some conversions
 * give Latin-1 and others UTF-8, so expected texts hold byte escapes in one case and plain
 * characters in the other. Malformed input has to end in one of the library's own exceptions.
 */
#include "lib/core/asn_util.h"

#include <gtest/gtest.h>
#include <openssl/objects.h>

#include "lib/core/date.h"
#include "tests/support/command.h"
#include "tests/support/errors.h"
#include "tests/support/sandbox.h"

namespace tul {
namespace {

using test::ErrorOf;

TEST(Oid, AgreesWithOpenSslOnArcsOfAnySize) {
    // The first two arcs share one number, 40 times the first plus the second: 2.999.3 gives 1079
    // and then 3, encoded 88 37 03. 1.39 and 2.0 lie on either side of the limit at 80, and two
    // entries have arcs of 64 bits and more.
    for (const char* dotted :
         {"1.2.840.113549.1.1.1", "0.2.262.1.10.7.20", "2.999.3", "1.2.0", "1.39.1", "2.0.5", "2.47.3",
          "2.999999930.16384", "2.25.329800735698586629295641978511506172918", "2.18446744073709551616.1000000000"}) {
        // The 1 makes OpenSSL accept dotted numbers alone, not names.
        const std::unique_ptr<ASN1_OBJECT, void (*)(ASN1_OBJECT*)> oid(OBJ_txt2obj(dotted, 1), ASN1_OBJECT_free);
        const Blob contents(ByteView(OBJ_get0_data(oid.get()), OBJ_length(oid.get())));
        EXPECT_EQ(AsnUtil::encode_oid(dotted), contents);
        EXPECT_EQ(AsnUtil::decode_oid(contents), dotted);
    }
}

TEST(Oid, RefusesMalformedInput) {
    const std::pair<const char*, const char*> cases[] = {
        {"1", "error"},
        {"3.1.2", "error"},
        {"1..2", "error"},
        {"1.2.-3", "error"},
        {"1.2", "empty string"},
        {"1.2.3.", "empty string"},
        {"1.2.x", "unexpected character"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { AsnUtil::encode_oid(c.first); }), c.second) << c.first;
    // Arcs after the first are read as the library reads any number.
    for (const char* same : {"1.2.0x10", "1.+2.16", "1.002.016"}) {
        // All three spell sixteen as the last arc or two as the second; 016 is decimal, not octal
        // fourteen.
        EXPECT_EQ(AsnUtil::encode_oid(same), AsnUtil::encode_oid("1.2.16")) << same;
    }
    EXPECT_EQ(ErrorOf([&] { AsnUtil::encode_oid("01.2.16"); }), "error");
    // The last byte, 86, has its continuation bit set, so the arc never ends. The megabyte below
    // does end, with the 0, and is still refused.
    EXPECT_THROW(AsnUtil::decode_oid(hex2blob("2a86")), LogicalException);
    EXPECT_THROW(AsnUtil::decode_oid(Blob(1 << 20, 0xFF) + Blob{0}), LogicalException);
}

TEST(StringValue, BecomesLatin1Text) {
    // In T.61 an accent joins the next letter (c2 65 is é), while a final accent stays as its
    // byte. Characters outside Latin-1 become one question mark, even the four-byte UTF-8 one. The
    // NumericString, tag 12, is not turned into text: its content comes back as hex, 3132.
    const std::pair<const char*, const char*> cases[] = {
        {"1406c265c8417cc1", "\xE9\xC4\xA6\xC1"}, {"1403410042", "A"},  {"1e060041041f0042", "A?B"},
        {"0c08c3a4f09f98802d31", "\xE4?-1"},      {"12023132", "3132"},
    };
    for (const auto& [der, text] : cases) EXPECT_EQ(AsnUtil::value_to_text(BERCoder::Decode(hex2blob(der))), text);
}

// A PrintableString where every character is of its set (which here lacks the apostrophe), an IA5String where every
// one is ASCII, and otherwise a BMPString of the text up to its first zero.
TEST(StringValue, IsPrintableIa5OrBmpByItsCharacters) {
    using Form = AsnUtil::StringForm;
    const struct {
        // A string_view with a given length keeps the zero inside a text. In "a\0b&" the & forces
        // a BMPString, which stops at the zero and holds just a; as IA5String "a\0b" keeps all
        // three bytes.
        std::string_view text;
        Form form;
        const char* der;
    } cases[] = {
        {"Ab 1()+,-./:=?", Form::Printable, "130e416220312829 2b2c2d2e2f3a3d3f"},
        {"O'Neil", Form::Printable, "1e0c004f0027004e00650069006c"},
        {"a&b", Form::Printable, "1e06006100260062"},
        {"a&b", Form::IA5, "1603612662"},
        {"M\xFCller", Form::IA5, "1e0c004d00fc006c006c00650072"},
        {std::string_view("a\0b&", 4), Form::Printable, "1e020061"},
        {std::string_view("a\0b", 3), Form::IA5, "1603610062"},
    };
    for (const auto& c : cases) {
        std::string hex(c.der);
        std::erase(hex, ' ');
        EXPECT_EQ(blob2hex(AsnUtil::get_plain_value(c.text, c.form).Export()), hex) << c.text;
    }
}

// T.61 takes an accent with the letter after it as one character and ends at a zero.
TEST(StringValue, ReadsT61AccentsWithTheirLetters) {
    // Cedilla with A has no Latin-1 character, so cb41 yields the cedilla and then the letter. An
    // accent with nothing after it, as in 41c2, is kept as its byte.
    const std::pair<const char*, const char*> cases[] = {
        {"c165", "\xE8"},
        {"c86f", "\xF6"},
        {"cb41",
         "\xB8"
         "A"},
        {"41c2", "A\xC2"},
        {"410042", "A"},
        {"a8", "\xA4"},
    };
    for (const auto& [contents, text] : cases) {
        EXPECT_EQ(AsnUtil::t61_to_latin1(hex2blob(contents)), text) << contents;
    }
}

TEST(Name, TextGivesTheseBytesAndReadsBack) {
    // The DER holds the components in reverse: "CN=Max; c = DE," puts C first, and showing
    // reverses again. Parts joined by + are sorted by encoding, so CN precedes SN. A trailing
    // comma is ignored, but a doubled one leaves an empty set, 3100. With & the CN value becomes a
    // BMPString and the E value an IA5String.
    const struct {
        const char* text;
        const char* der;
        const char* shown;
    } cases[] = {
        {"", "3000", ""},
        {"CN=Max; c = DE,", "301b310b3009060355040613024445310c300a060355040313034d6178", "cn=Max, c=DE"},
        {"SN=B+CN=A", "301631143008060355040313014130080603550404130142", "cn=A + sn=B"},
        {"oid.2.5.4.12=#41 42", "300d310b3009060355040c13024142", "2.5.4.12=AB"},
        {"CN=a\\,b", "300e310c300a06035504031303612c62", "cn=\"a,b\""},
        {"CN=a&", "300f310d300b06035504031e0400610026", "cn=a&"},
        {"E=a&", "30133111300f06092a864886f70d01090116026126", "e=a&"},
        {"S=a,,O=b", "301a310a3008060355040a1301623100310a30080603550408130161", "st=a, , o=b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AsnUtil::dn_to_asn(c.text), hex2blob(c.der)) << c.text;
        EXPECT_EQ(AsnUtil::asn_to_dn(hex2blob(c.der)), c.shown);
    }
}

TEST(Name, KnowsTheShortNamesOfItsAttributes) {
    const struct {
        const char* read;
        const char* oid;
        const char* written;
    } kNames[] = {
        {"CN", "2.5.4.3", "cn"},
        {"l", "2.5.4.7", "l"},
        {"ST", "2.5.4.8", "st"},
        {"S", "2.5.4.8", "st"},
        {"O", "2.5.4.10", "o"},
        {"OU", "2.5.4.11", "ou"},
        {"C", "2.5.4.6", "c"},
        {"Street", "2.5.4.9", "street"},
        {"DC", "0.9.2342.19200300.100.1.25", "dc"},
        {"E", "1.2.840.113549.1.9.1", "e"},
        {"SN", "2.5.4.4", "sn"},
        {"G", "2.5.4.42", "g"},
        {"serialnumber", "2.5.4.5", "serialNumber"},
        {"NameDistinguisher", "0.2.262.1.10.7.20", "nameDistinguisher"},
        {"OID.2.5.4.12", "2.5.4.12", "2.5.4.12"},
    };
    for (const auto& name : kNames) {
        const Blob der = AsnUtil::dn_to_asn(std::string(name.read) + "=x");
        // The path is first component, first attribute, its type.
        EXPECT_EQ(BERCoder::Decode(der)[0][0][0].getValue(), AsnUtil::encode_oid(name.oid)) << name.read;
        EXPECT_EQ(AsnUtil::asn_to_dn(der), std::string(name.written) + "=x");
    }
}

TEST(Name, NoValueCanChangeTheStructure) {
    // Quotes, separators, a leading # and outer spaces have a meaning in the text form; quoted,
    // they must come back as plain characters of the value.
    for (const char* value : {"a\\", "\\\"", "\"x\"", "#41", " a ", "a+o=b", "a, o=b;c", "\\\\,"}) {
        const Blob der = AsnUtil::dn_to_asn("cn=" + AsnUtil::quote_value(value) + ", c=DE");
        const BERCoder name = BERCoder::Decode(der);
        ASSERT_EQ(name.getSize(), 2u) << value;
        // The value is at index 1 although it was written first, because the DER reverses the
        // order.
        EXPECT_EQ(AsnUtil::value_to_text(name[1][0][1]), value);
        EXPECT_EQ(AsnUtil::dn_to_asn(AsnUtil::asn_to_dn(der)), der);
    }
    // A line feed is written as a backslash and its two hex digits.
    EXPECT_EQ(AsnUtil::quote_value("a\nb"), "\"a\\0ab\"");
}

TEST(Name, RefusesMalformedInput) {
    // #414 has an odd number of digits. An empty part between plus signs is refused, unlike the
    // empty component between commas above.
    for (const char* text : {"CN", "TITLE=x", "CN=#414", "CN=#4x", "CN=a++O=b", "=x"}) {
        EXPECT_THROW(AsnUtil::dn_to_asn(text), LogicalException) << text;
    }
    // In order: a set outside, a sequence where a set belongs, an attribute with one element, and
    // one whose type is not an identifier.
    for (const char* der : {"3100", "30023000", "3006310430020500",
                            "300831063004"
                            "0500"
                            "3000"}) {
        EXPECT_THROW(AsnUtil::asn_to_dn(hex2blob(der)), LogicalException) << der;
    }
}

TEST(ACertificateOfOpenSsl, ReadsAsItWasMadeAndSurvivesAnyDamage) {
    const test::TempFolder folder;
    // 20000 days are over 54 years, so the end lies past 2049, where X.509 goes from UTCTime to
    // GeneralizedTime; both forms must be read for the dates to match.
    test::OutputOf(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout /dev/null -days 20000 "
        "-utf8 -subj '/C=DE/O=Müller, Łódź/CN=A+SN=B' -outform DER -out " +
        folder.Path("der"));
    const Blob der(folder.Read("der"));
    // In the certificate body, index 2 is the signature algorithm, 4 the validity and 5 the
    // subject; the version takes index 0.
    const auto read = [](const Blob& bytes) {
        const BERCoder certificate = BERCoder::Decode(bytes);
        const BERCoder& body = certificate[0];
        const bool sameDates = Date(body[4][1].Export()) == Date(body[4][0].Export()).AddDays(20000);
        return AsnUtil::decode_oid(body[2][0].getValue()) + " " + AsnUtil::asn_to_dn(body[5].Export()) +
               (sameDates ? "" : " with other dates");
    };
    const test::ScopedEnvironment zone("TZ", "UTC");
    EXPECT_EQ(BERCoder::Decode(der).Export(), der);
    EXPECT_EQ(read(der),
              "1.2.840.10045.4.3.2 cn=A + sn=B, o=\"M\xFCller, ?\xF3"
              "d?\", c=DE");

    for (size_t i = 0; i < der.size(); ++i) {
        // A cut at any place leaves the outer length unfulfilled, so no prefix may pass.
        EXPECT_THROW(read(der.slice(0, i)), Exception);
        // In BER, 0x1F announces a long tag and 0x80 an indefinite length, so these values disturb
        // the structure and not just the contents.
        for (const uint8_t value : {0x00, 0x1F, 0x80, 0xFF}) {
            Blob damaged = der;
            damaged[i] = value;
            ErrorOf([&] { read(damaged); });  // The library's error or none, but nothing else.
        }
    }
}

TEST(StringValue, ShowsValuesAsUtf8AndCutsBetweenCharacters) {
    // d834 dd1e is a surrogate pair and gives one character; the zero after it ends the text
    // before the B.
    EXPECT_EQ(AsnUtil::BmpValueToText(hex2blob("004120acd834dd1e00000042")), "A€𝄞");
    EXPECT_EQ(AsnUtil::Utf8ValueToText(hex2blob("41ffc3a4")), "A?ä");
    EXPECT_EQ(AsnUtil::BmpValueToText({}), "");

    std::string euros;
    for (int i = 0; i < 1000; ++i) euros += "€";
    // A euro sign takes three bytes, so 682 of them make 2046; one more would reach 2049. The cut
    // falls between characters and leaves no partial one.
    EXPECT_EQ(AsnUtil::Utf8ValueToText(AsBytes(euros)), euros.substr(0, 2046));
}

}  // namespace
}  // namespace tul
