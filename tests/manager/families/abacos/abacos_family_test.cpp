/*
 * Runs the manager against a simulated ABACOS card and checks its parameter rows, its object tree
 * and the creation of a new profile. Erasing the old profile and creating the new one are separate
 * steps: the card PIN is asked for first, the card is erased, and only then does the profile
 * dialog open. Answers are queued in manager.user before a command runs, and the outcome is read
 * both from the manager and from the card, through a connection of its own.
 */
#include "lib/core/conversions.h"
#include "lib/os/abacos/abacos_os.h"
#include "platform/settings.h"
#include "sim/abacos/abacos_card.h"
#include "tests/manager/families/token_bench.h"

namespace manager {
namespace {

using test::Messages;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr char kCannotErase[] = "Error: Cannot erase Profile.";
// The class and instruction bytes that open a VERIFY command in ISO 7816-4, used to count how
// often a PIN was sent.
constexpr char kVerify[] = "0020";

/// The card that our installer has personalised, with the demo key, opened and logged in to.
struct ABACOSFamily : testing::Test, test::TokenBench {
    ABACOSFamily() : TokenBench("abacos") {
        Reopen();
        outline = manager.Outline();
    }

    // The queued texts answer the question for the card PIN; with none queued, it gets no answer.
    // The command log is cleared just before the run, so later counts cover this attempt alone.
    Messages Recreate(std::deque<std::string> cardPins) {
        manager.Select(test::SimulatedReader::kName);
        manager.user.texts = std::move(cardPins);
        card->ForgetCommands();
        return manager.Run(Command::CreateTokenProfile);
    }

    // The tree as it stands after login, the reference for tests in which nothing may change.
    Messages outline;
};

TEST_F(ABACOSFamily, ShowsWhatTheChipTellsAfterTheRowsOfPKCS15) {
    const tul::ChipInfo chip = tul::DecodeChipInfo(tul::hex2blob(sim::abacos::kProductionData));
    std::vector<Param> expected = {{"Chip Manufacturer", chip.manufacturer},
                                   {"Chip Family", chip.chipFamily},
                                   {"EEPROM Size", std::to_string(chip.eepromSize)},
                                   {"RAM Size", std::to_string(chip.ramSize)}};
    for (const std::string& hardware : chip.hardware) expected.push_back({"Specialized Hardware", hardware});
    expected.push_back({"Flags", "A1 A2 A3 A4 A5"});

    tzToken& token = *manager.Tree().GetSelectedObject()->GetToken();
    const std::vector<Param> params = token.GetParams();
    // Guards the subtraction below, which would step before the first row if there were fewer rows
    // than expected.
    ASSERT_GE(params.size(), expected.size());
    // Compares only the last rows, as those of PKCS#15 come first. With two hardware entries, for
    // example, seven rows are compared: four on the chip, two on hardware and one of flags.
    EXPECT_EQ(std::vector(params.end() - expected.size(), params.end()), expected);
    EXPECT_GE(chip.hardware.size(), 2u) << "a row for each";
    EXPECT_EQ(token.GetProfileName(), "PAVCARD ABACOS P15");
    EXPECT_EQ(manager.Params().at("Profile"), "PKCS15 profile");
    EXPECT_GE(std::stoi(manager.Params().at("Free Card Memory (in Bytes)")), 0);
}

TEST_F(ABACOSFamily, FindsItsObjectsWhateverTheCardHasSelected) {
    // Moves the card's current directory to the root behind the manager's back, so that reading,
    // and later signing, must select its own path first.
    test::OpenCardOS<tul::ABACOS>()->SelectMF();
    Reopen();
    EXPECT_EQ(manager.Outline(), outline);
    const std::string container = Generate("RSA", "1024");
    EXPECT_THAT(manager.user.keyTable,
                ElementsAre(testing::Field(&KeyAlgorithmChoice::parameters, ElementsAre("1024", "2048"))));
    test::OpenCardOS<tul::ABACOS>()->SelectMF();
    // A key of 1024 bits gives a signature of 128 bytes.
    EXPECT_EQ(Sign({container, "private"}).size(), 128u);
}

TEST_F(ABACOSFamily, SendsNoEmptyCardPinAndChangesNothingForAWrongOne) {
    const sim::Bytes before = card->Snapshot();
    EXPECT_THAT(Recreate({}), ElementsAre(kCannotErase));
    EXPECT_EQ(card->CountCommands(kVerify), 0u);
    EXPECT_EQ(manager.user.textQuestion.message, "Input card PIN to erase the current profile");
    EXPECT_EQ(manager.user.textQuestion.caption, "Erase profile");
    EXPECT_TRUE(manager.user.textQuestion.masked);
    EXPECT_TRUE(card->Snapshot() == before);

    EXPECT_THAT(Recreate({"2468013579"}), ElementsAre(kCannotErase));
    // No rows means that the profile dialog was never opened: the refused PIN ended the command
    // before it.
    EXPECT_THAT(manager.user.profileRows, IsEmpty());
    EXPECT_EQ(manager.Outline(), outline);
    Reopen();
    EXPECT_EQ(manager.Outline(), outline);
}

TEST_F(ABACOSFamily, LeavesTheCardBlankWhenTheDialogIsCancelledAfterTheErasure) {
    // The PIN is right but no profile is queued, so the dialog is cancelled once the old profile
    // is already gone. That is no error, hence no message, and the card stays empty.
    EXPECT_THAT(Recreate({std::string(test::kAbacosCardPin)}), IsEmpty());
    EXPECT_THAT(manager.Outline(), ElementsAre(kTokenNotPresent));
    EXPECT_EQ(test::OpenCardOS<tul::ABACOS>()->GetTokenProfileType(), tul::TokenProfileType::Empty);
    const std::vector<ProfileRow>& rows = manager.user.profileRows;
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().choices, std::vector<std::string>{kPkcs15Profile});
}

TEST_F(ABACOSFamily, CreatesTheProfileForTheWholeTokenFromAnyOfItsNodes) {
    manager.Select({"Container", "cn=Demo key"});
    manager.user.texts = {std::string(test::kAbacosCardPin)};
    // This card PIN becomes that of the new profile and differs from the one given above to erase
    // the old.
    manager.user.profiles = {[](ProfileEntries& entries) {
        entries.Set(ProfileField::CardPin, "2468013579").Set(ProfileField::Label, "Anew");
        entries.Set(ProfileField::SOPin, "12345678").Set(ProfileField::SOPinConfirm, "12345678");
        entries.Set(ProfileField::UserPin, "1234").Set(ProfileField::UserPinConfirm, "1234");
    }};
    EXPECT_THAT(manager.Run(Command::CreateTokenProfile), IsEmpty());
    EXPECT_THAT(manager.Outline(), ElementsAre("Certificates", "Data", "Secret Keys"));
    EXPECT_EQ(manager.Params().at("Label"), "Anew");
}

TEST(ABACOS, GivesTheUserPinTheTriesOfTheSetting) {
    // A null setting writes nothing and leaves the default of three tries.
    for (const auto& [setting, tries] : {std::pair<const char*, int32_t>{nullptr, 3}, {"5", 5}}) {
        test::TokenBench bench("abacos-blank");
        if (setting) {
            ASSERT_TRUE(platform::Settings::Get().Write(platform::Scope::Machine, platform::kProductKey,
                                                        "USER_PIN_RETRY_COUNTER", setting));
        }
        bench.manager.Select(test::SimulatedReader::kName);
        bench.manager.user.profiles = {[](ProfileEntries& entries) {
            entries.Set(ProfileField::CardPin, "1357924680");
            entries.Set(ProfileField::SOPin, "12345678").Set(ProfileField::SOPinConfirm, "12345678");
            entries.Set(ProfileField::UserPin, "1234").Set(ProfileField::UserPinConfirm, "1234");
        }};
        EXPECT_THAT(bench.manager.Run(Command::CreateTokenProfile), IsEmpty());
        EXPECT_THAT(bench.manager.user.textQuestion.caption, IsEmpty()) << "a blank card is not erased";
        bench.manager.Login("0000");
        // The one wrong login has used up a try, so 3 becomes 2 and 5 becomes 4.
        EXPECT_EQ(test::OpenAnyToken()->GetUserPinRetries(), tries - 1) << (setting ? setting : "none");
    }
}

}  // namespace
}  // namespace manager
