/*
 * Feeds hand-written DER to the certificate extension models and compares their text, their rows
 * and their encoding with literal expectations. Decoded turns a hexadecimal string into a model
 * behind the common base zrVirtualExt, so that one table can mix models, and RowsOf flattens the
 * rows of a model into a single string. Faulty input has two tests of its own: one for values that
 * are read in part and fall back to hexadecimal, one for values that yield nothing at all. Dates
 * appear in local time, so the tests that show dates pin TZ to UTC while they run.
 */
#include <gtest/gtest.h>

#include "manager/certificates/extensions/attributes.h"
#include "manager/certificates/extensions/authority_information_access.h"
#include "manager/certificates/extensions/basic_constraints.h"
#include "manager/certificates/extensions/certificate_policies.h"
#include "manager/certificates/extensions/distribution_point.h"
#include "manager/certificates/extensions/extended_key_usage.h"
#include "manager/certificates/extensions/key_identifier.h"
#include "manager/certificates/extensions/key_usage.h"
#include "manager/certificates/extensions/name_constraints.h"
#include "manager/certificates/extensions/policy_constraints.h"
#include "manager/certificates/extensions/policy_mapping.h"
#include "manager/certificates/extensions/policy_qualifiers.h"
#include "manager/certificates/extensions/private_key_usage_period.h"
#include "tests/manager/certificates/workbench.h"
#include "tests/support/errors.h"

using namespace tul;

namespace {

// The instances share one signature, so a table can name its model by a function pointer such as
// Decoded<zrKeyUsage>. A failed decode is not checked here, because the tests of damaged values
// need the object afterwards.
template <class Extension>
std::shared_ptr<zrVirtualExt> Decoded(const char* der) {
    auto extension = std::make_shared<Extension>();
    extension->Decode(hex2blob(der));
    return extension;
}

using Decoder = decltype(&Decoded<zrKeyUsage>);

// Rows start at depth 0 and come out as depth and text, joined by bars. The key identifier
// 3009800101830100800102 gives "0 Key Identifier|1 02".
std::string RowsOf(const zrVirtualExt& extension) {
    zrFieldRows rows;
    extension.AddFieldRows(0, rows);
    return test::Outline(rows);
}

// The prefix ">" makes visible where a model starts a prefixed line: it stands before the
// indentation, and the blank line after a general name has none.
TEST(Extensions, GiveTheirTextAndEncodeWhatTheyDecoded) {
    const test::ScopedEnvironment zone("TZ", "UTC");
    // Several inputs do not come back as they went in. A TRUE read as ff is written as 01, so
    // 30030101ff becomes 3003010101. Key identifier fields that arrive with the tags 82, 80, a1
    // leave as 80, a1, 82. The attribute 300406025504 has no value, so it gets a NULL, and it
    // moves behind 2a03 because 55 is the greater first octet.
    const struct {
        Decoder decode;
        const char* der;
        const char* text;
        // A case that omits this expects exactly the octets it put in. The initializer can refer
        // to der because that member is declared, and so initialized, earlier.
        const char* encoded = der;
    } cases[] = {
        {Decoded<zrKeyUsage>, "0303078080", ">Digital Signature\n>Decipher Only\n"},
        {Decoded<zrBasicConstraints>, "3000", ">End-Entity Certificate"},
        {Decoded<zrBasicConstraints>, "30030101ff", ">CA Certificate\n>   Count of following CA Certificates no Input",
         "3003010101"},
        {Decoded<zrBasicConstraints>, "3003010101", ">CA Certificate\n>   Count of following CA Certificates no Input"},
        {Decoded<zrBasicConstraints>, "30060101ff020100", ">CA Certificate\n>   Count of following CA Certificates 0",
         "3006010101020100"},
        // Only what is not -1 is a path length, and only that of a CA is written back.
        {Decoded<zrBasicConstraints>, "30060101ff0201fe", ">CA Certificate\n>   Count of following CA Certificates -2",
         "3003010101"},
        {Decoded<zrBasicConstraints>, "3006010100020102",
         ">End-Entity Certificate\n>   Count of following CA Certificates 2", "3000"},
        // A path length that cannot be read leaves the CA flag as it was.
        {Decoded<zrBasicConstraints>, "300a0101ff02050100000000", "300a0101ff02050100000000", "3000"},
        {Decoded<zrKeyIdentifier>, "300b8201078001ffa103820161",
         ">Key Identifier: ff\n>Authority Certificate Issuer\n>   DNS Name\n>      a\n\n>Serial Number: 07\n",
         "300b8001ffa103820161820107"},
        {Decoded<zrPrivateKeyUsagePeriod>, "3011810f32303234303130313132303030305a",
         ">Not after\n>   01.01.2024 12:00:00\n"},
        {Decoded<zrPolicyConstraints>, "300780010081020080",
         ">Require explicit Policy: 0\n>Inhibit Policy Mapping: 128\n"},
        {Decoded<zrDistributionPoint>, "3011a005a0038601618103078080a203820162",
         ">Full Name\n>   URI\n>      a\n\n>Reason Code   8080\n>   unused\n>   AA compromised\n>CRL Issuer\n>   DNS "
         "Name\n>      b\n"},
        {Decoded<zrDistributionPoint>, "300ea00ca10a30080603550403130143", ">Name relative to CRL Issuer\n>   cn=C\n"},
        {Decoded<zrExtendedKeyUsage>, "300a0604551d250006022a03", ">2.5.29.37.0 Any extended key usage\n>1.2.3 \n"},
        {Decoded<zrPolicyMapping>, "300a300806022a0306022a04",
         ">Issuer Domain Policy\n>   1.2.3\n>Subject Domain Policy\n>   1.2.4\n-----------------------"},
        {Decoded<zrAttributes>, "300e300406025504300606022a033100",
         ">OID\n>   1.2.3\n>Value\n>   3100\n>OID\n>   2.5.4\n>Value\n>   0500\n",
         "3010300606022a0331003006060255040500"},
        {Decoded<zrNameConstrain>, "3011a10f300d820161a003020102a103020105",
         ">Excluded Subtrees>\n>   DNS Name\n>      a\nminimum: 2\n>maximum: 5\n>"},
        {Decoded<zrCertificatePolicies>, "3011300f06022a033009300706022a040401ab",
         ">Certificate Policy\n>   1.2.3\n>   Policy qualifiers\n>      Policy Qualifier Information\n>         Policy "
         "Qualifier Information\n"
         ">            Policy Qualifier ID: 1.2.4\n>            ab\n\n"},
        {Decoded<zrAuthorityInformationAccess>, "3018300706022a03820161300d06082b06010505073001860162",
         ">Method of Access\n>   Online Status Protocol of the Certificate\n>Location\n>   URI\n>      b\n\n>OID "
         "2a03\n>   DNS Name\n>      a\n\n",
         "3018300d06082b06010505073001860162300706022a03820161"},
    };
    for (const auto& [decode, der, text, encoded] : cases) {
        const auto extension = decode(der);
        EXPECT_EQ(extension->GetText(">", NameLanguage::English), text) << der;
        // Text and encoding can part ways after a partial decode: basic constraints with the
        // unreadable path length 0100000000 show their whole input as text but encode to 3000.
        EXPECT_EQ(blob2hex(extension->Encode()), encoded);
    }
}

// Latin-1 keeps an umlaut in one octet, such as FC, where UTF-8 needs two; the escapes make the
// expectation independent of the encoding of the source file. A hexadecimal escape also takes in
// the hex digits that follow it, so a letter from a to f directly after one would need a split
// literal.
TEST(Extensions, SpeakGermanInLatin1) {
    const struct {
        Decoder decode;
        const char* der;
        // The distribution point and the attributes are expected to have an empty German name. The
        // trailing space in the name of the authority information access is part of the
        // expectation.
        const char* name;
        const char* text;
    } cases[] = {
        {Decoded<zrKeyUsage>, "0303070080", "Schl\xFCsselverwendung", "Nur entschl\xFCsseln\n"},
        {Decoded<zrBasicConstraints>, "30060101ff020100", "Infrastrukturbeschr\xE4nkung",
         "CA-Zertifikat\n   Anzahl nachfolgender CA-Zertifikate 0"},
        {Decoded<zrPolicyConstraints>, "3003800100", "Richtlinieneinschr\xE4nkung",
         "Explizite Richtlinie ben\xF6tigt: 0\n"},
        {Decoded<zrDistributionPoint>, "300ba005a00386016181020308", "",
         "vollst\xE4ndiger Name\n   URI\n      a\n\nGrund   08\n   abgel\xF6st\n"},
        {Decoded<zrAuthorityInformationAccess>, "300f300d06082b06010505073001860162",
         "Zugriff auf Stelleninformationen ",
         "Zugriffsmethode\n   Onlinestatusprotokoll des Zertifikats\nLokation\n   URI\n      b\n\n"},
        {Decoded<zrCertificatePolicies>, "3011300f06022a033009300706022a040401ab", "Zertifikatsrichtlinie",
         "Zertifikatsrichtlinie\n   1.2.3\n   Policy Kriterien\n      Informationen zu Richtlinien-Kriterien\n"
         "         Informationen zum Richtlinien-Kriterium \n            ID des Richtlinien-Kriteriums: 1.2.4\n"
         "            ab\n\n"},
        {Decoded<zrAttributes>, "300b3009060355040931020500", "", "OID\n   2.5.4.9\nWert\n   31020500\n"},
        {Decoded<zrPrivateKeyUsagePeriod>, "3011810f32303234303130313132303030305a",
         "G\xFCltigkeitsbereich des privaten Schl\xFCssels", "Nicht nach\n   01.01.2024 12:00:00\n"},
        {Decoded<zrExtendedKeyUsage>, "300a06082b06010505070308", "Erweiterte Schl\xFCsselbenutzung",
         "1.3.6.1.5.5.7.3.8 Zeitstempel\n"},
    };
    // The table holds only literals and function pointers, so it is enough to set the zone before
    // the loop decodes and prints.
    const test::ScopedEnvironment zone("TZ", "UTC");
    for (const auto& [decode, der, name, text] : cases) {
        const auto extension = decode(der);
        EXPECT_EQ(extension->GetName(NameLanguage::German), name) << der;
        EXPECT_EQ(extension->GetText("", NameLanguage::German), text) << der;
    }
}

TEST(Extensions, ListTheirEntriesInTheOrderOfTheirModels) {
    // Not every model sorts. Extended key usages stay as they came: 551d2500 is listed before
    // 2b06010505070301 although its first octet is greater. The private key usage period has a
    // fixed order, so "Not before" comes first even where tag 81 precedes tag 80 in the input.
    const struct {
        Decoder decode;
        const char* der;
        // Reason bits count from the top bit of the first octet. In 8103064240 the 06 declares the
        // last six bits unused, and 42 40 sets bits 1, 6 and 9: the first two give "Key
        // compromised" and "Certificate hold", while bit 9 gives no row. In 81020308 the octet 08
        // sets bit 4, which is "superseded".
        const char* rows;
    } cases[] = {
        // Attributes and policies by the octets of their OIDs, the later of two equal ones winning.
        {Decoded<zrAttributes>, "301a300706035504093100300f06082b060105050709013103020101",
         "0 OID|1 1.3.6.1.5.5.7.9.1|0 Value|1 3103020101|0 OID|1 2.5.4.9|0 Value|1 3100"},
        {Decoded<zrAttributes>, "3015300706035504093100300a06035504093103020101",
         "0 OID|1 2.5.4.9|0 Value|1 3103020101"},
        {Decoded<zrCertificatePolicies>, "301230060604551d2000300806062b0601040163",
         "0 Certificate Policy|1 1.3.6.1.4.1.99|0 Certificate Policy|1 2.5.29.32.0"},
        {Decoded<zrCertificatePolicies>, "3022300f06022a033009300706022a040401aa300f06022a033009300706022a040401bb",
         "0 Certificate Policy|1 1.2.3|2 Policy qualifiers|3 Policy Qualifier Information|4 Policy Qualifier "
         "Information|5 Policy Qualifier ID|6 1.2.4|7 bb"},
        // A policy of three parts has no qualifiers.
        {Decoded<zrCertificatePolicies>, "300b300906022a030500020101", "0 Certificate Policy|1 1.2.3"},
        // The CA's locations before those of OCSP, then other methods by OID, of which equal ones stay in order.
        {Decoded<zrAuthorityInformationAccess>,
         "3027300d06082b0601050507300186016f300706022a04820161300d06082b06010505073002860163",
         "0 CA Issuers|1 Location|1 URI|2 c|0 Method of Access|0 Online Status Protocol of the Certificate|1 "
         "Location|1 URI|2 o|0 Location|1 2a04|1 DNS Name|2 a"},
        {Decoded<zrAuthorityInformationAccess>, "3019300706022a04820161300706022a03820162300706022a03820163",
         "0 Location|1 2a03|1 DNS Name|2 b|0 Location|1 2a03|1 DNS Name|2 c|0 Location|1 2a04|1 DNS Name|2 "
         "a"},
        // Reasons by bit; a bit above 8 has no name.
        {Decoded<zrDistributionPoint>, "30058103064240", "0 Reason Code|1 4240|2 Key compromised|2 Certificate hold"},
        {Decoded<zrDistributionPoint>, "300481020308", "0 Reason Code|1 08|2 superseded "},
        {Decoded<zrPrivateKeyUsagePeriod>, "3022810f32303235303730313132303030305a800f32303234303130313132303030305a",
         "0 Not before|1 01.01.2024 12:00:00|0 Not after|1 01.07.2025 12:00:00"},
        {Decoded<zrPolicyConstraints>, "3003810102", "0 Inhibit Policy Mapping|1 2"},
        {Decoded<zrPolicyConstraints>, "30068001fe810102", "0 Inhibit Policy Mapping|1 2"},
        // Other tags are skipped, and of two equal ones the later wins.
        {Decoded<zrKeyIdentifier>, "3009800101830100800102", "0 Key Identifier|1 02"},
        {Decoded<zrExtendedKeyUsage>,
         "30420604551d250006082b0601050507030106082b0601050507030206082b0601050507030306082b06010505070304"
         "06082b0601050507030806082b06010505070309",
         "0 2.5.29.37.0|1 Any extended key usage|0 1.3.6.1.5.5.7.3.1|1 Server Authentication|0 1.3.6.1.5.5.7.3.2|1 "
         "Client Authentication|0 1.3.6.1.5.5.7.3.3|1 Code Signing|0 1.3.6.1.5.5.7.3.4|1 Email Protection|0 "
         "1.3.6.1.5.5.7.3.8|1 Time Stamping|0 1.3.6.1.5.5.7.3.9|1 OCSP Signing"},
        // A subtree list nested once more gives its first subtree; a bound may be the maximum alone.
        {Decoded<zrNameConstrain>, "300ea00c300a30038201613003820162", "0 Permitted Subtrees|1 DNS Name|2 a"},
        {Decoded<zrNameConstrain>, "300ca00a3008820161a103020105",
         "0 Permitted Subtrees|1 DNS Name|2 a|1 maximum: |2 5"},
        // Qualifiers that cannot be read are shown as they are.
        {Decoded<zrCertificatePolicies>, "300d300b06022a0330053003020101",
         "0 Certificate Policy|1 1.2.3|2 Policy qualifiers|3 30053003020101"},
        {Decoded<zrPolicyMapping>, "3011300f06032a030406032a030506032a0306",
         "0 Issuer Domain Policy|1 1.2.3.4|0 Subject Domain Policy|1 1.2.3.5|0 -----------------------"},
    };
    const test::ScopedEnvironment zone("TZ", "UTC");
    // The pointer returned by the decoder is a temporary that lives until RowsOf has returned its
    // string. A bound that reads as negative gets no row and does not disturb the other one: in
    // 30068001fe810102 the fe is -2, and only the mapping bound 2 is shown.
    for (const auto& [decode, der, rows] : cases) EXPECT_EQ(RowsOf(*decode(der)), rows) << der;
}

TEST(PolicyQualifiers, ShowEachKindAtItsOwnDepth) {
    // The effect of a fault depends on its place. Before any qualifier has been kept there are no
    // rows, as for 300f300d06082b060105050702020c0161, whose notice is a bare text instead of a
    // sequence. The same notice after the CPS URI abc gives a single row with the whole input in
    // hexadecimal, and abc itself is no longer shown separately.
    const std::pair<const char*, const char*> cases[] = {
        {"3011300f06082b060105050702011603616263", "3 CPS URI|4 abc"},
        // A later qualifier of a kind replaces the earlier one.
        {"3034300f06082b060105050702011603616263300706022a03040161300f06082b060105050702011603646566300706022a03040162",
         "3 CPS URI|4 def|3 Policy Qualifier Information|4 Policy Qualifier Information|5 Policy Qualifier ID|6 "
         "1.2.3|7 62"},
        // Of a notice's first two elements, the first text; a reference after them is not read.
        {"301e301c06082b0601050507020230101a01411a014230081a014f3003020101", "3 User Notice|5 Explicit Text|6 A"},
        // A reference to a notice before its text.
        {"3024302206082b060105050702023016300d0c034f726730060201010201020c0548656c6c6f",
         "3 User Notice|5 Explicit Text|6 ...|5 Organization|6 ...|7 Notice Numbers|8 01"},
        {"3016301406082b06010505070202300830060c014f300100", ""},
        // Once a qualifier is kept, a fault after it shows the whole value.
        {"3019300a06022a03040461626364300b06082b060105050702013000",
         "3 3019300a06022a03040461626364300b06082b060105050702013000"},
        {"3011300f06082b060105050702013003160161", ""},
        {"30163003020101300f06082b060105050702011603616263", ""},
        {"3020300f06082b060105050702011603616263300d06082b060105050702020c0161",
         "3 3020300f06082b060105050702011603616263300d06082b060105050702020c0161"},
        {"300f300d06082b060105050702020c0161", ""},
        {"3000", ""},
    };
    for (const auto& [der, rows] : cases) {
        // A new object for each case keeps the qualifiers of one case out of the next.
        zrPolicyQualifiers qualifiers;
        qualifiers.Decode(hex2blob(der));
        zrFieldRows shown;
        // Depth 3 is where qualifiers appear within certificate policies: the policy heading is at
        // 0, its OID at 1 and the heading of the qualifiers at 2. Starting above 0 also shows that
        // the nested rows count from the given depth.
        qualifiers.AddFieldRows(3, shown);
        EXPECT_EQ(test::Outline(shown), rows) << der;
    }
}

TEST(Extensions, ShowAPartlyDecodedValueInHexadecimal) {
    // Most of these begin with something readable. In 30058001008100 the bound 0 is followed by an
    // empty one; the empty bound alone, 30028000, is among the values that stay empty. In
    // 300aa005a003860161810100 the name is fine, but the reasons have no octet after the count of
    // unused bits. The path length 0100000000 is 2 to the power of 32 and needs 33 bits. The OID
    // in 300406022a83 ends with an octet whose top bit announces another one.
    const std::pair<Decoder, const char*> cases[] = {
        {Decoded<zrKeyUsage>, "030308a0ff"},
        {Decoded<zrKeyUsage>, "030309a0ff"},
        {Decoded<zrBasicConstraints>, "300a0101ff02050100000000"},
        {Decoded<zrBasicConstraints>, "30020100"},
        {Decoded<zrBasicConstraints>, "3003020105"},
        {Decoded<zrPolicyConstraints>, "30058001008100"},
        {Decoded<zrDistributionPoint>, "300aa005a003860161810100"},
        {Decoded<zrExtendedKeyUsage>, "300706032b06010500"},
        {Decoded<zrExtendedKeyUsage>, "300406022a83"},
        {Decoded<zrPolicyMapping>, "300c300806022a0306022a043000"},
        {Decoded<zrNameConstrain>, "3009a0053003820161a200"},
        {Decoded<zrNameConstrain>, "3015a0053003820161a1053003820162a0053003820163"},
    };
    for (const auto& [decode, der] : cases) {
        // The fallback is one row at depth 0 that holds the complete input, with no heading and
        // without the fields that could be read.
        EXPECT_EQ(RowsOf(*decode(der)), std::string("0 ") + der);
        // The text is the bare hexadecimal string; even the prefix is left out.
        EXPECT_EQ(decode(der)->GetText(">", NameLanguage::English), der);
    }
    // The key identifier falls back for one field only: the readable ff keeps its row, and
    // hexadecimal stands in for the issuer names. It is still the value of the whole extension and
    // not just the issuer element a104a0023000.
    EXPECT_EQ(RowsOf(*Decoded<zrKeyIdentifier>("30098001ffa104a0023000")),
              "0 Key Identifier|1 ff|0 Authority Certificate Issuer|1 30098001ffa104a0023000");
}

TEST(Extensions, StayEmptyIfNothingCanBeDecoded) {
    // One bad entry can undo the good ones before it: 300b300706022a038201610500 starts with a
    // readable access location and 300d30070603550409310030020500 with a readable attribute, yet
    // both count as failed. An empty sequence is a failure for models that are lists, such as the
    // extended key usage, whereas basic constraints accept 3000 as an end entity.
    const std::pair<Decoder, const char*> cases[] = {
        {Decoded<zrKeyUsage>, "030208ff"},
        {Decoded<zrKeyUsage>, "04020780"},
        {Decoded<zrBasicConstraints>, ""},
        {Decoded<zrKeyIdentifier>, "3100"},
        {Decoded<zrExtendedKeyUsage>, "3000"},
        {Decoded<zrAttributes>, "3008300406022a030500"},
        {Decoded<zrCertificatePolicies>, "3000"},
        {Decoded<zrNameConstrain>, "3002a000"},
        {Decoded<zrAuthorityInformationAccess>, "30020500"},
        {Decoded<zrAuthorityInformationAccess>, "300b300706022a038201610500"},
        {Decoded<zrAttributes>, "300d30070603550409310030020500"},
        {Decoded<zrPolicyConstraints>, "30028000"},
        {Decoded<zrPolicyConstraints>, "30078005010000000000"},
        {Decoded<zrPrivateKeyUsagePeriod>, "300480023132"},
        {Decoded<zrPolicyMapping>, "3007300506032a0304"},
        {Decoded<zrDistributionPoint>, "3003810100"}};
    for (const auto& [decode, der] : cases) {
        const auto extension = decode(der);
        EXPECT_TRUE(extension->DecodeFailed()) << der;
        EXPECT_EQ(RowsOf(*extension), "") << der;
        EXPECT_EQ(extension->GetText(">", NameLanguage::English), "") << der;
        // The result must be no octets at all rather than an empty sequence, since 3000 would be a
        // valid value for basic constraints.
        EXPECT_EQ(extension->Encode(), Blob()) << der;
    }
}

TEST(NameConstraints, ReadWholeBoundsUnderEitherTagging) {
    // The first input replaces the INTEGER tag of the bounds, as in 800102 and 8102012c; the
    // second wraps a complete INTEGER, as in a003020102 and a1040202012c. The maximum takes two
    // octets, 01 2c, which is 256 + 44 = 300, so reading a single octet would be noticed.
    for (const char* der : {"300ea00c300a8201618001028102012c", "3012a010300e820161a003020102a1040202012c"}) {
        EXPECT_EQ(RowsOf(*Decoded<zrNameConstrain>(der)),
                  "0 Permitted Subtrees|1 DNS Name|2 a|1 minimum: |2 2|1 maximum: |2 300");
    }
}

}  // namespace
