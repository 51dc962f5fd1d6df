/*
 * Checks how typed subjects, dates and key usages are understood, and whether the requests and
 * self-signed certificates built from them are well formed. The first three tests call plain
 * functions. The Generation tests run once per key kind: the fixture makes the key in software or
 * on a simulated card, the code under test builds the structure, and mostly the openssl tool reads
 * it back, so that a second implementation judges the encoding.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/core/asn_util.h"
#include "manager/certificates/certificate.h"
#include "manager/certificates/requests/certificate_request.h"
#include "manager/certificates/requests/date_text.h"
#include "manager/certificates/requests/generation.h"
#include "manager/certificates/requests/key_usage_choice.h"
#include "manager/certificates/requests/subject.h"
#include "tests/manager/certificates/workbench.h"
#include "tests/support/card_kinds.h"
#include "tests/support/errors.h"
#include "tests/support/personalisation.h"
#include "tests/support/simulated_reader.h"

namespace tulGUI {
namespace {

using namespace tul;
using testing::AllOf;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;

TEST(SubjectText, MakesOnePartOfEachValueWhateverItHolds) {
    for (const std::string value :
         {"a,cn=b", "a;b", "a+sn=b", "\"a\"", "a\"b", "a\\", "\\,", "#41", "#", "<a=b>", "\ta\t"}) {
        // The blanks put around each value must be trimmed, while the tabs in the last one belong
        // to the value and stay. The organization is the second part because the encoded name runs
        // from the country downwards.
        const BERCoder name =
            BERCoder::Decode(AsnUtil::dn_to_asn(SubjectText({.organization = ' ' + value + ' ', .country = "DE"})));
        ASSERT_EQ(name.getSize(), 2u) << value;
        EXPECT_EQ(name[1].getSize(), 1u) << value;
        EXPECT_EQ(AsnUtil::value_to_text(name[1][0][1]), value);
    }
    EXPECT_EQ(SubjectText({.surname = "Doe", .city = "  "}), "cn=Doe");
}

TEST(DateText, AcceptsOnlyMomentsThatExist) {
    const std::pair<const char*, const char*> accepted[] = {{"1.2.2030", "01.02.2030 00:00:00"},
                                                            {" +01.02.2030   10:30:05 ", "01.02.2030 10:30:05"},
                                                            {"1.2.2030 10:", "01.02.2030 10:00:00"},
                                                            {"29.02.2032 1:2:", "29.02.2032 01:02:00"}};
    // Missing time fields count as zero, so "10:" gives 10:00:00, but an hour or minute has to be
    // followed by its colon: "10:30" is refused below.
    for (const auto& [typed, meant] : accepted) EXPECT_EQ(FormatDateText(ParseDateText(typed).value()), meant);

    // 4294967297 is 2^32 + 1 and would pass for day 1 if the number wrapped at 32 bits.
    for (const char* typed :
         {"", "1.2.2030 10:30", "31.04.2030", "29.02.2031", "15.13.2030", "1.1.1999", "1.1.2501", "1-2-2030",
          "1.1.2030 24:00:00", ".1.2030", "1.1. 2030", "4294967297.1.2030", "1.1.2030 1:2:3x", "-1.1.2030"}) {
        EXPECT_FALSE(ParseDateText(typed)) << typed;
    }
}

TEST(KeyUsageChoice, KeepsTheOnlyUsagesAloneAndCanForceTheSignature) {
    using enum KeyUsageBit;
    using Choice = KeyUsageChoice;
    // The set holds the ticks after the click, the second argument names the box clicked, and the
    // newest click wins: DecipherOnly clears the rest, and a later KeyAgreement clears
    // DecipherOnly.
    EXPECT_EQ(ChoiceAfterClick({DigitalSignature, EncipherOnly, DecipherOnly}, DecipherOnly, false),
              Choice{DecipherOnly});
    EXPECT_EQ(ChoiceAfterClick({DecipherOnly, KeyAgreement}, KeyAgreement, false), Choice{KeyAgreement});
    // With the flag set, a signature just unticked comes back as long as another usage remains; an
    // empty choice stays empty.
    EXPECT_EQ(ChoiceAfterClick({KeyAgreement}, DigitalSignature, true), (Choice{DigitalSignature, KeyAgreement}));
    EXPECT_EQ(ChoiceAfterClick({}, DigitalSignature, true), Choice{});
}

constexpr auto kOnCard = "OnCard";

class Generation : public testing::TestWithParam<std::string> {
protected:
    static constexpr auto kPrint = " -noout -text -nameopt utf8,sep_semi_plus_space,sname";
    static constexpr auto kName =
        "C=DE; ST=BY; L=#1; O=Müller, Meier + Co; OU=IT; CN=Jörg Doe; emailAddress=j@example.org\n";

    static Applicant FullApplicant() {
        Applicant applicant{
            SubjectText({"J\xF6rg", "Doe", "j@example.org", "IT", "M\xFCller, Meier + Co", "#1", "BY", "DE"}),
            "j@example.org", "other"};
        applicant.keyUsage.SetDigitalSignature();
        applicant.keyUsage.SetKeyEncipherment();
        return applicant;
    }

    std::string PrintRequest() const {
        return bench_.OpenSsl(std::string("req -inform DER -in request -verify") + kPrint);
    }

    // Returns a reference into the fixture's own members, so the key lives as long as the test.
    // The reader must hold the card before the token is opened, and the PIN is verified before the
    // key is handed out for signing.
    const IKey& MakeKey() {
        if (GetParam() != kOnCard) return softwareKey_ = bench_.NewKey(GetParam());
        auto card = test::PrepareCard(test::FindCardKind("pkcs15"), bench_.Path());
        reader_.emplace().Insert(std::move(card));
        token_ = test::OpenToken<PKCS15Token>();
        token_->VerifyUserPin(Blob(test::kUserPin));
        return token_->GetTokenKey(0);
    }

    test::Workbench bench_;
    Key softwareKey_;
    std::optional<test::SimulatedReader> reader_;
    std::unique_ptr<PKCS15Token> token_;
    // Has to stay the last member: its initializer runs MakeKey, which fills the members above,
    // and they must be constructed by then.
    const IKey& key_ = MakeKey();
};

TEST_P(Generation, WritesARequestThatOpenSslVerifies) {
    WriteRequest(FullApplicant(), key_, bench_.Path("request"), false);
    EXPECT_THAT(
        PrintRequest(),
        AllOf(HasSubstr("verify OK"), HasSubstr(std::string("Subject: ") + kName),
              ContainsRegex(
                  "Subject Alternative Name: critical\n *othername: 1.3.6.1.4.1.6522.1.1[^\n]*email:j@example.org\n"
                  " *X509v3 Key Usage: critical\n *Digital Signature, Key Encipherment\n")));
    EXPECT_THAT(bench_.OpenSsl("asn1parse -inform DER -in request"), HasSubstr("Microsoft Extension Request"));
}

TEST_P(Generation, AsksOnlyForWhatWasChosen) {
    Applicant applicant{"cn=A"};
    WriteRequest(applicant, key_, bench_.Path("request"), false);
    EXPECT_THAT(PrintRequest(), HasSubstr("verify OK"));
    const BERCoder info = BERCoder::Decode(bench_.Bytes("request"))[0];
    // Version, name and public key: with no extension to ask for, the attributes are left out
    // altogether rather than written empty.
    EXPECT_EQ(info.getSize(), 3u);
    EXPECT_EQ(blob2hex(info[0].Export()), "020100");

    applicant.keyUsage.SetDecipherOnly();
    WriteRequest(applicant, key_, bench_.Path("request"), false);
    // Alone in a request the key usage is not critical. It becomes so beside an alternative name,
    // as the last step shows, and in a certificate even without one.
    EXPECT_THAT(PrintRequest(), AllOf(HasSubstr("Decipher Only"), Not(HasSubstr("critical"))));

    bench_.Write("own.cer", AsText(MakeSelfSignedCertificate(applicant, key_, Date(1, 1, 2030), Date(1, 1, 2031))));
    EXPECT_THAT(bench_.OpenSsl("x509 -inform DER -in own.cer -noout -text"),
                AllOf(ContainsRegex("Key Usage: critical\n *Decipher Only\n"), Not(HasSubstr("Alternative Name"))));

    applicant.alternativeName = "other";
    WriteRequest(applicant, key_, bench_.Path("request"), false);
    EXPECT_THAT(PrintRequest(), ContainsRegex("Key Usage: critical\n *Decipher Only\n"));
}

TEST_P(Generation, WritesBase64InLinesWithoutArmour) {
    WriteRequest(FullApplicant(), key_, bench_.Path("request.txt"), true);
    // Full lines hold 64 characters and end in CRLF; the last holds 4 to 64 and has no line end.
    EXPECT_THAT(bench_.Read("request.txt"), MatchesRegex("([A-Za-z0-9+/]{64}\r\n)+[A-Za-z0-9+/=]{4,64}"));
    bench_.OpenSsl("base64 -d -in request.txt -out request");
    EXPECT_THAT(PrintRequest(), HasSubstr("verify OK"));
}

TEST_P(Generation, MakesASelfSignedCertificateThatOpenSslVerifies) {
    // The times are written as GMT without any shift. X.509 wants the longer ASN.1 time type for
    // years past 2049, which 2400 exercises.
    const Blob der = MakeSelfSignedCertificate(FullApplicant(), key_, Date(1, 2, 2020, 3, 4, 5), Date(1, 1, 2400));
    bench_.Write("own.cer", AsText(der));
    EXPECT_THAT(bench_.OpenSsl(std::string("x509 -in own.cer") + kPrint),
                AllOf(HasSubstr(std::string("Issuer: ") + kName), HasSubstr(std::string("Subject: ") + kName),
                      HasSubstr("Feb  1 03:04:05 2020 GMT"), HasSubstr("Jan  1 00:00:00 2400 GMT"),
                      HasSubstr("email:j@example.org"),
                      ContainsRegex("Key Usage: critical\n *Digital Signature, Key Encipherment\n")));

    // The tool checks a root's own signature only when told to.
    bench_.OpenSsl("x509 -in own.cer -out own.pem");
    EXPECT_EQ(bench_.OpenSsl("verify -check_ss_sig -CAfile own.pem own.pem"), "own.pem: OK\n");
}

TEST_P(Generation, SetsARequestsExtensionsInTheOrderOfTheirOids) {
    zrCertRequest request;
    request.subject = AsnUtil::dn_to_asn("cn=A");
    request.SetPublicKey(key_);
    uint8_t value = 0;
    for (const char* oid : {"1.2.3.1", "1.2.200", "1.2.4", "1.2.5", "1.2.3", "1.2.4"})
        request.SetExtension({zrCert::TextToOid(oid), Blob{++value}, false});
    EXPECT_EQ(blob2hex(request.BuildRequestInfo()[3][0][1][0].Export()),
              "302f300706022a03040105300806032a0301040101300706022a04040106300706022a05040104300806032a8148040102");
}

INSTANTIATE_TEST_SUITE_P(Keys, Generation, testing::Values("RSA", "ECDSA", kOnCard),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tulGUI
