#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "lib/core/conversions.h"
#include "lib/os/feitian/feitian_cos.h"
#include "lib/tokens/feitian/feitian_p15_token.h"
#include "sim/core/fault.h"
#include "sim/feitian/feitian.h"
#include "tests/support/errors.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

namespace tul {
namespace {

using test::ErrorOf;

/// A card in the reader, and its card OS, which has sent nothing yet.
struct FeitianRig {
    explicit FeitianRig(std::unique_ptr<sim::feitian::FeitianCard> inserted)
        : card(reader.Insert(std::move(inserted))) {
        sandbox.Set("CARD_TABLES", "full");
        os = test::OpenCardOS<FeitianCOS>();
        card.ForgetCommands();
    }

    void Install() {
        os->Install_PKCS15Profile({}, FeitianCardPin(), Blob(test::kSoPin), Blob(test::kFeitianUserPin), {}, 3, 5);
    }

    bool Sent(const std::string& command) const {
        return std::find(card.Commands().begin(), card.Commands().end(), command) != card.Commands().end();
    }

    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::feitian::FeitianCard& card;
    std::unique_ptr<FeitianCOS> os;
};

TEST(FeitianInstaller, StopsANewCardWithoutItsMakersBlock) {
    FeitianRig rig(sim::feitian::MakeBlankCard());
    auto& card = rig.card;
    const std::string error = ErrorOf([&] { rig.Install(); });
    EXPECT_NE(error.find("FEITIAN_INITIALISATION_BLOCK"), std::string::npos) << error;
    EXPECT_EQ(card.Commands().size(), 1u);
    EXPECT_FALSE(card.Os().IsInitialised());
    // Nor is it erased: without a master file it has no profile.
    card.ForgetCommands();
    rig.os->Erase_Profile(Blob("any PIN"));
    EXPECT_THAT(card.Commands(), testing::ElementsAre("00a40000023f00"));
}

TEST(FeitianInstaller, ErasesNothingOnACardThatSaysItHasNoMF) {
    FeitianRig rig(sim::feitian::IssueCard());
    rig.Install();
    rig.card.InjectOn("00a40000023f00", sim::fault::Status(0x6a82));
    rig.card.ForgetCommands();
    EXPECT_EQ(ErrorOf([&] { rig.os->Erase_Profile(FeitianCardPin()); }), "no error");
    EXPECT_THAT(rig.card.Commands(), testing::ElementsAre("00a40000023f00"));
}

TEST(FeitianInstaller, DeletesTheMasterFileOfAPersonalisedCardFirst) {
    FeitianRig rig(sim::feitian::IssueCard());
    auto& card = rig.card;
    const auto install = [&](std::string_view soPin, std::string_view userPin) {
        return ErrorOf(
            [&] { rig.os->Install_PKCS15Profile({}, FeitianCardPin(), Blob(soPin), Blob(userPin), {}, 3, 5); });
    };
    // The token takes no PIN shorter or longer than its PIN objects say, 8 to 12.
    for (const size_t length : {5, 7, 13}) {
        EXPECT_EQ(install(std::string(length, '5'), test::kFeitianUserPin), "wrong pin length (so pin)") << length;
    }
    for (const size_t length : {4, 6, 7, 13}) {
        EXPECT_EQ(install(test::kSoPin, std::string(length, '5')), "wrong pin length (user pin)") << length;
    }
    EXPECT_TRUE(card.Commands().empty());
    rig.Install();
    ASSERT_GE(card.Commands().size(), 3u);
    EXPECT_EQ(card.Commands()[0], "00a40000023f00");
    EXPECT_EQ(card.Commands()[1], "00e40000023f00");
    EXPECT_EQ(card.Commands()[2].substr(0, 10), "00e000002a");

    EXPECT_TRUE(
        rig.Sent("00e00000276225820278008302507284"
                 "0d525341206b65792070616972738502005086081011ff11ffffffff"));
    EXPECT_TRUE(
        rig.Sent("80e3000014"
                 "06031020101000ff02aa" +
                 blob2hex(FeitianCardPin())));
    std::vector<std::string> directories;
    for (const std::string& command : card.Commands()) {
        if (command.starts_with("00e000001862168002012c82020100830244")) directories.push_back(command.substr(34, 4));
    }
    EXPECT_THAT(directories, testing::ElementsAre("4400", "4401", "4404", "4407", "4403"));
    // The key files of the MF and of the secret keys' DF, 4F06 both.
    EXPECT_EQ(card.CountCommands("00e000001762158202100083024f06850120860810ffff11ffffffff"), 2u);
    const std::string aodf = blob2hex(installed_pkcs15::PinObjects({{8, 12}, 0x01}, {{8, 12}, 0x02}));
    EXPECT_TRUE(std::any_of(card.Commands().begin(), card.Commands().end(),
                            [&](const std::string& command) { return command.find(aodf) != std::string::npos; }));

    // The installer leaves the user PIN verified, when the card does not tell its tries.
    rig.os.reset();
    rig.reader.Reinsert();
    auto token = test::OpenToken<FeitianP15Token>();
    EXPECT_EQ(token->GetProfileName(), "Feitian PKCS15 profile");
    EXPECT_EQ(token->GetTokenInfo()->manufacturerID, Blob("Feitian"));
    EXPECT_EQ(token->GetTokenKeyCount(), 0u);
    EXPECT_EQ(token->GetUserPinRetries(), 3);
    EXPECT_EQ(ErrorOf([&] { token->VerifyUserPin(Blob("000000")); }), "wrong PIN entered");
    EXPECT_EQ(token->GetUserPinRetries(), 2);

    // No one reads the private key's file, anyone the public key's.
    token->VerifyUserPin(Blob(test::kFeitianUserPin));
    card.ForgetCommands();
    token->GenerateKeyPairBySize(1024);
    EXPECT_TRUE(rig.Sent("00e000001c621a8202120083024f01850204008608ff111111ffffffff87020044"));
    EXPECT_TRUE(
        rig.Sent("00e00000186216820211008302"
                 "4e0185020400860810111011ffffffff"));
    EXPECT_TRUE(rig.Sent("00460000070104004f014e01"));

    // A card without the card PIN's object is erased all the same.
    card.InjectOn("00200003", sim::fault::Status(0x6a82));
    auto os = test::OpenCardOS<FeitianCOS>();
    os->Erase_Profile(Blob("not the card pin"));
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::Empty);
}

TEST(FeitianCardOS, TellsAProfileProbeThatTheCardAnswersWithAnErrorFromAMissingApplication) {
    {
        // A new card refuses every command so, and has no profile.
        FeitianRig blank(sim::feitian::MakeBlankCard());
        EXPECT_EQ(blank.os->GetTokenProfileType(), TokenProfileType::Empty);
    }
    FeitianRig rig(sim::feitian::IssueCard());
    const auto probe = [&] { return test::OpenCardOS<FeitianCOS>()->GetTokenProfileType(); };
    EXPECT_EQ(probe(), TokenProfileType::PKCS15);
    // A card that answers with an error may hold a profile, and is not taken for a blank one.
    for (const uint16_t status : {sw::NoDiagnosis, sw::MemoryFailure, sw::SecurityNotSatisfied}) {
        rig.card.InjectOn("00a40400", sim::fault::Status(status));
        EXPECT_EQ(test::CardErrorOf(probe), "error select AID, SCardOS::SelectFile, " + blob2hex(short2blob(status)));
    }
    rig.card.InjectOn("00a40400", sim::fault::Status(sw::FileNotFound));
    EXPECT_EQ(probe(), TokenProfileType::Empty);
    // An initialised card that refuses so is no new one.
    rig.card.InjectOn("00a40400", sim::fault::Status(sw::ConditionsNotSatisfied));
    EXPECT_EQ(test::CardErrorOf(probe), "error select AID, SCardOS::SelectFile, 6985");
}

}  // namespace
}  // namespace tul
