/*
 * Tests how distinguished names and general names are decoded, ordered and shown, with small DER
 * values mostly built by hand instead of whole certificates. Rdn assembles attributes for
 * zrDistinguishedName, and RowsOf takes general names from hexadecimal DER to an outline of their
 * rows. The expected texts also fix what happens to unknown attributes, hidden zeros and malformed
 * elements.
 */
#include <gtest/gtest.h>

#include "manager/certificates/distinguished_name.h"
#include "manager/certificates/general_names.h"
#include "tests/manager/certificates/workbench.h"
#include "tests/support/errors.h"

using namespace tul;

namespace {

constexpr auto kCommonName = "2.5.4.3";

// Builds a set with a single attribute. Tag and content are independent, so a test can pair a
// string type with octets that do not suit it, and the view keeps zeros inside the value.
BERCoder Rdn(const char* oid, uint8_t valueTag, std::string_view value) {
    return ber::Set(ber::Sequence(ber::Oid(oid), BERCoder(valueTag, AsBytes(value))));
}

std::string RowsOf(const char* der) {
    zrGeneralNames names;
    names.DecodeBlob(hex2blob(der));
    zrFieldRows rows;
    names.AddFieldRows(0, rows);
    return test::Outline(rows);
}

TEST(DistinguishedName, HasThreeFormsWithTheirOwnOrders) {
    const zrDistinguishedName name(
        ber::Sequence(Rdn(kCommonName, tag::PrintableString, "Me"), Rdn("1.2.3", tag::PrintableString, "J"),
                      Rdn("2.5.4.11", tag::IA5String, "x"), Rdn("2.5.4.11", tag::IA5String, "y"),
                      Rdn("1.2.2", tag::PrintableString, "K"))
            .Export());
    // Known kinds come first in a fixed order, ou before cn, then unknown ones as encoded. Those
    // show the whole DER value: 13014a is tag 13, length 1 and "J".
    EXPECT_EQ(name.GetLineText(), "ou=x, ou=y, cn=Me, 1.2.3=13014a, 1.2.2=13014b");
    // Turns the known part of the line form around, so that even ou=y precedes ou=x, and omits
    // unknown attributes. The list form omits them too, but keeps ou=x before ou=y.
    EXPECT_EQ(name.GetBlockText(">"), ">cn=Me\n>ou=y\n>ou=x");
    EXPECT_EQ(name.GetListText(), "    cn=Me,\n    ou=x,\n    ou=y");
}

TEST(DistinguishedName, NamesTheSeventeenKindsAsOpenSslDoesInTheirFixedOrder) {
    const test::Workbench bench;
    // In reverse order, and with a multi-valued RDN whose DER puts the shorter value first: values keep the order of
    // their Name.
    bench.OpenSsl(
        "req -x509 -newkey EC -pkeyopt group:P-256 -nodes -keyout key.pem -outform DER -out name.cer -multivalue-rdn "
        "-subj '/street=st/name=n/emailAddress=e@x/serialNumber=42/CN=cn/generationQualifier=gq/dnQualifier=q/"
        "pseudonym=p/SN=sn/GN=g/initials=i/title=t/OU=aaa+OU=zz/O=o/L=l/ST=s/C=DE'");
    // Child 5 of the signed part is the subject, as the version element comes first. The expected
    // line has 18 entries for 17 kinds because ou occurs twice.
    const BERCoder subject = BERCoder::Decode(bench.Bytes("name.cer"))[0][5];
    EXPECT_EQ(zrDistinguishedName(subject.Export()).GetLineText(),
              "c=DE, st=s, l=l, o=o, ou=zz, ou=aaa, title=t, initials=i, givenName=g, sn=sn, ps=p, dnQualifier=q, "
              "generationQualifier=gq, cn=cn, serial number=42, e=e@x, name=n, street=st");
}

TEST(DistinguishedName, ListsOtherAttributesThatStandAlone) {
    // With no known attribute ahead of it, the entry must not begin with a separator.
    EXPECT_EQ(zrDistinguishedName(ber::Sequence(Rdn("1.2.3", tag::IA5String, "J")).Export()).GetLineText(),
              "1.2.3=16014a");
}

TEST(DistinguishedName, ShowsValuesAsUtf8UnlessTheyHideAZero) {
    // In T.61 the accent precedes its letter, so c841 is Ä. Universal and numeric strings are not
    // decoded but shown in hexadecimal, here the content alone without tag and length. The last
    // case hides its zero as c080, an overlong UTF-8 form.
    const std::tuple<uint8_t, const char*, const char*> cases[] = {{tag::T61String, "c841", "cn=Ä"},
                                                                   {tag::BmpString, "0041041f", "cn=AП"},
                                                                   {tag::Utf8String, "d09f", "cn=П"},
                                                                   {tag::UniversalString, "00000041", "cn=00000041"},
                                                                   {tag::NumericString, "3132", "cn=3132"},
                                                                   {tag::PrintableString, "410042", "cn=410042"},
                                                                   {tag::BmpString, "004100000042", "cn=004100000042"},
                                                                   {tag::Utf8String, "41c08042", "cn=41c08042"}};
    for (const auto& [valueTag, value, text] : cases) {
        const BERCoder name = ber::Sequence(Rdn(kCommonName, valueTag, AsText(hex2blob(value))));
        EXPECT_EQ(zrDistinguishedName(name.Export()).GetLineText(), text);
    }
}

TEST(DistinguishedName, KeepsWhatComesBeforeAFault) {
    // The null stands where a set is expected. Reading ends there, so A stays and B is lost
    // although it is well formed.
    const BERCoder name =
        ber::Sequence(Rdn(kCommonName, tag::IA5String, "A"), ber::Null(), Rdn(kCommonName, tag::IA5String, "B"));
    EXPECT_EQ(zrDistinguishedName(name.Export()).GetLineText(), "cn=A");
    // The same rule one level deeper, with the fault between two attributes of one set.
    const BERCoder inSet = ber::Sequence(
        ber::Set(ber::Sequence(ber::Oid(kCommonName), BERCoder(tag::IA5String, AsBytes("A"))), ber::Null(),
                 ber::Sequence(ber::Oid(kCommonName), BERCoder(tag::IA5String, AsBytes("B")))));
    EXPECT_EQ(zrDistinguishedName(inSet.Export()).GetLineText(), "cn=A");
    // The header announces 5 octets and none follow; the name is then empty and no exception is
    // thrown.
    EXPECT_TRUE(zrDistinguishedName(hex2blob("3005")).IsEmpty());
}

TEST(GeneralNames, EncodeAndShowTheirKindsInFixedOrders) {
    zrGeneralNames names;
    // The kinds arrive in descending tag order, from registered identifier (88) to e-mail (81).
    // The empty a3 element is in neither the encoding nor the text.
    names.DecodeBlob(hex2blob(
        "303188022a0387040a000001a50aa003130141a103130142a40e300c310a30080603550403130143a300860175820164810165"));
    names.AddOtherName("1.2.3", "abc");
    // The encoding has its own order, with the URI (86) ahead of the directory name (a4), while
    // the text below puts the URI after the EDI party. The added value abc is wrapped as an octet
    // string, 0403616263.
    EXPECT_EQ(blob2hex(names.Encode()),
              "303ca00b06022a03a0050403616263810165820164860175a40e300c310a30080603550403130143a50aa003130141a103130142"
              "87040a00000188022a03");
    EXPECT_EQ(names.ToText(">", NameLanguage::German), R"(>Anderer Name
>   1.2.3
>      abc
>E-Mail Adresse
>   e
>DNS Name
>   d
>Verzeichnis Name
>   cn=C
>EDI-Gruppenname
>   Namensgeber: A
>   Gruppenname: B
>URI
>   u
>IP-Adresse
>   10.0.0.1
>Registrierte ID
>   1.2.3
)");
}

TEST(GeneralNames, ShowTheNameInsideATelesecOtherName) {
    zrGeneralNames names;
    // The value is a string of hexadecimal digits, not binary data. Decoded, it is a tagged Name
    // with c=D and cn=C, shown with the most specific part first. The prefix stands only before
    // the first line of that name. A value such as "plain" is shown unchanged.
    names.AddOtherName("0.2.262.1.10.3.0", "a01a3018310a30080603550406130144310a30080603550403130143");
    names.AddOtherName("0.2.262.1.10.3.0", "plain");
    EXPECT_EQ(names.ToText(">", NameLanguage::English),
              ">Other Name\n>   TelesecOtherName\n>      cn=C\n      c=D\n>   TelesecOtherName\n>      plain\n");
}

TEST(GeneralNames, DoNotPassForThePartBeforeAZero) {
    EXPECT_EQ(RowsOf("300f810361006282036100628603610062"),
              "0 RFC822 Name|1 610062|0 DNS Name|1 610062|0 URI|1 610062");
    // Here the zero sits in a string nested inside the EDI party name, which has no name assigner
    // and thus no row for one.
    EXPECT_EQ(RowsOf("3009a507a1051603610062"), "0 EDI Party Name|1 Party Name|2 610062");
}

TEST(GeneralNames, GoOnWithTheNextKindAfterAFault) {
    // The first party name holds an empty sequence instead of a string, so only its heading
    // remains. The second EDI entry is well formed but dropped with the rest of its kind; the URI
    // still appears.
    EXPECT_EQ(RowsOf("3010a504a1023000a505a103130142860175"), "0 EDI Party Name|0 URI|1 u");
}

}  // namespace
