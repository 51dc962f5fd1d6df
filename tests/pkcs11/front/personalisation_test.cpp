/*
 * Initialises, resets, erases and describes simulated cards through C_InitToken and the vendor
 * functions. The sandbox settings choose the profile, the user PIN and the sizes, so a test makes
 * them before the call that is to follow them. The outcome is then read back by other ways: a
 * login that counts the objects, the XML description and the token's info. The last tests turn to
 * the description itself, when buffers are short, when the card fails and when its data is
 * hostile.
 */
#include <filesystem>

#include "lib/os/java/java_card_os.h"
#include "lib/tokens/jcop/pkcs15_jcop_token.h"
#include "pkcs11/front/card_description.h"
#include "pkcs11/front/include/kelvarin/qvp11.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/pkcs11/module_fixture.h"

namespace test {
namespace {

using testing::EndsWith;
using testing::HasSubstr;

// C_InitToken takes the label without a length, as 32 bytes padded with blanks.
constexpr std::string_view kLabel = "Made here                       ";

struct Personalisation : ModuleTest {
    // A test that wants another profile overrides this before it calls InitToken.
    Personalisation() { sandbox.Set("PROFILE", "PKCS15"); }

    static CK_RV InitToken(std::string_view soPin) {
        return C_InitToken(kSlot, Input(soPin), soPin.size(), Input(kLabel));
    }
    static CK_RV Create(const char* profile) {
        // The second PIN, "card pin", is the one that Erase has to give later to remove the
        // profile.
        return CreateProfile(kSlot, profile, Input("4711"), 4, Input("card pin"), 8, Input(kSoPin), kSoPin.size(),
                             Input(kUserPin), kUserPin.size(), Input(kLabel), 2);
    }
    static CK_RV Erase(std::string_view cardPin) { return EraseProfile(kSlot, Input(cardPin), cardPin.size()); }
    // Also proves the PIN, since a failed login ends the test before anything is counted. Its
    // session is closed on return.
    static size_t ObjectsBehind(std::string_view userPin) {
        const Pkcs11Session session(Module());
        session.Login(userPin);
        return session.FindAll({}).size();
    }
};

TEST_F(Personalisation, InitialisesABlankCardAsTheSettingsSay) {
    sandbox.Set("DEFAULT_USER_PIN", "2468");
    sandbox.Set("USER_PIN_RETRY_COUNTER", "5");
    sandbox.Set("MEMORY_SIZE_BYTE", "20000");
    const sim::Card& card = Start("blank-java");
    // The explicit length carries the string past the NUL. The label must end there, so "not this"
    // does not appear below.
    const std::string label("Made here\0not this               ", 32);
    ASSERT_EQ(C_InitToken(kSlot, Input(kSoPin), kSoPin.size(), Input(label)), CKR_OK);
    // 0x4e20 is 20000, the MEMORY_SIZE_BYTE set above.
    EXPECT_EQ(AppletFileSpace(card, "80a80200"), "4e20");
    EXPECT_EQ(Unpadded(TokenInfo().label), "Made here");
    EXPECT_EQ(ObjectsBehind("2468"), 0u);
    EXPECT_THAT(Description(), HasSubstr(R"(<userpin min="4" max="10" retries="5"/>)"));
}

TEST_F(Personalisation, InstallsTheCorporateProfileByDefault) {
    // In lower case the name matches no profile, so the setting is passed over and the default is
    // installed.
    sandbox.Set("PROFILE", "pkcs15");
    Start("blank-java");
    ASSERT_EQ(InitToken(kSoPin), CKR_OK);
    EXPECT_THAT(Description(), HasSubstr("<currentprofile>CORPORATE<"));
}

TEST_F(Personalisation, InstallsFinEIDWhenTheSettingNamesIt) {
    sandbox.Set("PROFILE", "FINEID");
    Start("blank-java");
    ASSERT_EQ(InitToken(kSoPin), CKR_OK);
    EXPECT_THAT(Description(), HasSubstr("<currentprofile>FINEID<"));
}

TEST_F(Personalisation, ResetsATokenAndEndsWhatItsSessionsWereDoing) {
    Start("pkcs15");
    const Pkcs11Session session(Module());
    session.Login(kUserPin);
    CK_MECHANISM rsa{CKM_RSA_PKCS};
    // Leaves a signature open, which the reset below has to end.
    ASSERT_EQ(C_SignInit(session, &rsa, session.Find({{CKA_CLASS, CKO_PRIVATE_KEY}})), CKR_OK);

    ASSERT_EQ(InitToken(kSoPin), CKR_OK);
    CK_ULONG length;
    // The session outlives the reset and only its operation is gone; otherwise the handle would be
    // called invalid.
    EXPECT_EQ(C_SignFinal(session, nullptr, &length), CKR_OPERATION_NOT_INITIALIZED);
    EXPECT_EQ(ObjectsBehind("47385926"), 0u);
    // Without USER_PIN_RETRY_COUNTER the PIN gets 3 tries.
    EXPECT_THAT(Description(), HasSubstr(R"(<userpin min="4" max="10" retries="3"/>)"));
}

TEST_F(Personalisation, KeepsTheKeysWhenTheResetCannotSucceed) {
    Start("pkcs15");
    const size_t objects = ObjectsBehind(kUserPin);
    // Three causes in turn: a wrong SO PIN, a new user PIN below the minimum of 4 characters, and
    // applet images that are missing. They have to be found before the old token is deleted, as
    // there would be nothing to put in its place.
    EXPECT_EQ(InitToken("wrong pin"), CKR_FUNCTION_FAILED);
    sandbox.Set("DEFAULT_USER_PIN", "1");
    EXPECT_EQ(InitToken(kSoPin), CKR_FUNCTION_FAILED);
    // A valid PIN again, so that the third failure can come only from the missing images.
    sandbox.Set("DEFAULT_USER_PIN", "1234");
    std::filesystem::remove_all(sandbox.Path("images"));
    EXPECT_EQ(InitToken(kSoPin), CKR_FUNCTION_FAILED);
    EXPECT_EQ(ObjectsBehind(kUserPin), objects);
}

TEST_F(Personalisation, CreatesAndErasesAProfileThroughTheVendorFunctions) {
    Start("blank-java");
    EXPECT_THAT(Description(), HasSubstr("<profile><name>PKCS15</name><sopin min=\"6\" max=\"10\"/><pin min=\"4\" "
                                         "max=\"10\"/><cardpin min=\"0\" max=\"10\"/><pinretries min=\"1\" "
                                         "max=\"15\"/><serialnumber min=\"0\" max=\"16\"/></profile>"));
    // The PIV token takes a user PIN of 4 digits only from a Gemalto applet.
    EXPECT_THAT(Description(), HasSubstr("<profile><name>PIV</name><sopin min=\"6\" max=\"8\"/><pin min=\"6\" "
                                         "max=\"8\"/><cardpin min=\"0\" max=\"10\"/>"));
    EXPECT_THAT(Description(), HasSubstr("<profile><name>FINEID</name><sopin min=\"6\" max=\"10\"/><pin min=\"4\" "
                                         "max=\"8\"/><cardpin min=\"0\" max=\"10\"/><pinretries min=\"0\" "
                                         "max=\"0\"/>"));
    EXPECT_THAT(Description(), EndsWith("</profile><currentprofile>UNKNOWN</currentprofile></root>"));
    // A blank card has no card PIN to compare, so any will do.
    EXPECT_EQ(Erase("anything"), CKR_OK);

    ASSERT_EQ(Create("PKCS15"), CKR_OK);
    const Pkcs11Session session(Module());
    session.Login(kUserPin);
    EXPECT_TRUE(TokenInfo().flags & CKF_USER_PIN_COUNT_LOW);

    EXPECT_EQ(Erase("wrong"), CKR_FUNCTION_FAILED);
    // Even the refused erasure ends the login, though the session stays open.
    EXPECT_EQ(session.State(), CKS_RW_PUBLIC_SESSION);
    EXPECT_EQ(Erase("card pin"), CKR_OK);
    // Without its profile the card is again one that no family knows, shown as a token without
    // flags.
    EXPECT_EQ(TokenInfo().flags, 0u);

    reader.Remove();
    EXPECT_EQ(Create("PKCS15"), CKR_TOKEN_NOT_PRESENT);
    // The reader is still empty, so this shows that the arguments are checked before the card is
    // looked for.
    EXPECT_EQ(Create(nullptr), CKR_ARGUMENTS_BAD);
}

TEST_F(Personalisation, WritesNothingIntoABufferThatIsTooShort) {
    Start("pkcs15");
    // Exactly the length of the text, which is still too short. The description reports this as
    // CKR_FUNCTION_FAILED, the serial number below as CKR_BUFFER_TOO_SMALL.
    uint32_t length = Description().size();
    std::vector<char> xml(length);
    EXPECT_EQ(QVGetXMLCardDescription(kSlot, xml.data(), &length), CKR_FUNCTION_FAILED);

    ASSERT_EQ(GetSerialNumber(kSlot, nullptr, &length), CKR_OK);
    ASSERT_GT(length, 1u);
    // Shortens the buffer and the length passed with it by one. The refused call puts the needed
    // length back, from which the buffer is then resized.
    std::vector<CK_BYTE> serial(--length);
    EXPECT_EQ(GetSerialNumber(kSlot, serial.data(), &length), CKR_BUFFER_TOO_SMALL);
    serial.resize(length);
    EXPECT_EQ(GetSerialNumber(kSlot, serial.data(), &length), CKR_OK);
    EXPECT_EQ(tul::Blob(serial), OpenAnyCardOS()->GetSerialNumber());
}

// A description that a failing card cut would offer fewer profiles, or a token without its PINs, as the truth.
TEST_F(Personalisation, TellsACardThatFailsWhileItIsDescribed) {
    sim::Card& card = Start("pkcs15");
    // Reads the token before the failures begin, so that they strike the commands of the
    // description and not those of the recognition.
    const auto begin = [&] {
        reader.Reinsert();
        TokenInfo();
    };
    const auto describe = [] {
        char xml[4096];
        uint32_t length = sizeof xml;
        const CK_RV result = QVGetXMLCardDescription(kSlot, xml, &length);
        return result == CKR_OK ? std::string(xml, length) : "failed " + std::to_string(result);
    };
    begin();
    const std::string healthy = describe();
    ASSERT_THAT(healthy, HasSubstr("<userpin "));
    const auto failed = [](CK_RV result) { return "failed " + std::to_string(result); };
    for (const Failure& failure : Failures()) {
        std::string described;
        FailAtEveryCommand(
            card, failure, begin, [&] { described = describe(); },
            [&](bool, const std::string&) {
                // Either the healthy text to the last character or a code that tells a pulled card
                // from a failing one.
                EXPECT_THAT(described,
                            testing::AnyOf(healthy, failed(failure.pulls ? CKR_DEVICE_REMOVED : CKR_DEVICE_ERROR)));
            });
    }
}

TEST_F(Personalisation, DescribesAHostileCardInWellFormedXml) {
    struct HostileToken : tul::PKCS15JCOPToken {
        using PKCS15JCOPToken::PKCS15JCOPToken;
        // Holds a closing tag, a control character, an ampersand and a Latin-1 ü.
        tul::Blob GetTokenData() override { return tul::Blob("</cardholder>\x01& M\xFCller"); }
    };
    Start("pkcs15");
    const auto os = OpenCardOS<tul::JavaCardOS>();
    HostileToken token(*os);
    // The markup is escaped and the ü becomes UTF-8. The \x01 is dropped, since XML 1.0 cannot
    // carry it even as a character reference.
    EXPECT_THAT(PKCS11::BuildCardDescriptionXml(os.get(), &token),
                EndsWith("<cardholder>&lt;/cardholder&gt;&amp; Müller</cardholder></root>"));
    // Without a card and a token there is still a document, with an empty root.
    EXPECT_EQ(PKCS11::BuildCardDescriptionXml(nullptr, nullptr),
              R"(<?xml version="1.0" encoding="utf-8" ?><root></root>)");
}

}  // namespace
}  // namespace test
