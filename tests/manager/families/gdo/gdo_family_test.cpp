#include <gmock/gmock.h>

#include <fstream>

#include "lib/os/cardos/cardos_m4.h"
#include "lib/tables/library.h"
#include "lib/tokens/gdo/m4_siemens_profile.h"
#include "manager/families/gdo/item_data.h"
#include "sim/cardos/images.h"
#include "tests/manager/families/token_bench.h"

namespace manager {
namespace {

using test::Messages;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

constexpr char kCardPin[] = "12345678";
/// GET DATA of the chip's version, which a blank chip answers too.
constexpr char kScript[] = "; the version\r\n[transmit]\r\ncla=080h\r\nins=0cah\r\np1=001h\r\np2=082h\r\nle=000h\r\n";

struct GdoBench : testing::Test, test::TokenBench {
    GdoBench() : TokenBench("gdo") {
        sandbox.Set("CARD_TABLES", "full");
        std::ofstream(sandbox.Path("init.csf"), std::ios::binary) << kScript;
        EXPECT_THAT(manager.Expand(), IsEmpty());
    }

    tul::TokenProfileType Profile() const {
        reader->Reinsert();
        return test::OpenCardOS<tul::CardOS_M4>()->GetTokenProfileType();
    }

    /// Runs command 700 with these answers to the PIN question.
    Messages CreateProfile(const std::string& pin) {
        manager.user.texts = {pin};
        manager.user.files = {sandbox.Path("init.csf")};
        card->ForgetCommands();
        return manager.Run(Command::CreateTokenProfile);
    }

    bool RanTheScript() const {
        for (const std::string& command : card->Commands()) {
            if (command == "80ca018200") return true;
        }
        return false;
    }
};

TEST_F(GdoBench, ErasesTheProfileWithTheCardPinAndThenRunsTheScript) {
    EXPECT_THAT(manager.Outline(), Contains(testing::HasSubstr("Demo key")));
    EXPECT_THAT(manager.Outline(), Not(Contains(testing::HasSubstr("Secret Keys"))));
    EXPECT_THAT(CreateProfile(""), IsEmpty());
    EXPECT_FALSE(RanTheScript());
    EXPECT_EQ(manager.user.files.size(), 1u);
    EXPECT_EQ(Profile(), tul::TokenProfileType::GDO);

    EXPECT_THAT(CreateProfile("87654321"), ElementsAre("Error: Cannot erase Profile."));
    EXPECT_FALSE(RanTheScript());
    EXPECT_EQ(Profile(), tul::TokenProfileType::GDO);

    CreateProfile(kCardPin);
    EXPECT_TRUE(RanTheScript());
    EXPECT_THAT(manager.user.files, IsEmpty());
    EXPECT_EQ(Profile(), tul::TokenProfileType::Empty);
}

TEST_F(GdoBench, TellsTheFailedStatementOfTheScript) {
    std::ofstream(sandbox.Path("init.csf"), std::ios::binary)
        << "; no such file\n[transmit]\nins=0a4h\np2=00ch\ndata=012h 034h\n";
    EXPECT_THAT(CreateProfile(kCardPin), ElementsAre("Error: 00a4000c021234\n no such file"));
}

TEST_F(GdoBench, GeneratesAndImportsKeysOfTheCardsSizeAlone) {
    ASSERT_THAT(manager.Login(test::kUserPin), testing::Each(testing::StartsWith(test::kRegistrationOffer)));
    const test::OpenSslKey small = test::OpenSslKey::Rsa(1024);
    Generate("RSA", "1024");
    manager.user.confirmations = {false};
    EXPECT_THAT(ImportPair(small, "imported"), Contains(testing::StartsWith(test::kRegistrationOffer)));
    const std::vector<std::string> made = manager.Outline();

    const test::OpenSslKey big = test::OpenSslKey::Rsa(2048);
    const sim::Bytes before = card->Snapshot();
    EXPECT_THAT(ImportPair(big, "big"), Contains(testing::StartsWith("Error")));
    EXPECT_EQ(card->Snapshot(), before);

    ExpectTreeTrueToCard();
    EXPECT_THAT(manager.Outline(), testing::UnorderedElementsAreArray(made));
    reader->Reinsert();
    const auto token = test::OpenToken<tul::M4SiemensProfile>();
    EXPECT_EQ(token->GetTokenKeyCount(), 3u);
    EXPECT_EQ(token->GetCertificateCount(), 2u);
}

TEST_F(GdoBench, RelabelsAndDeletesAContainerWithItsCertificate) {
    ASSERT_THAT(manager.Login(test::kUserPin), testing::Each(testing::StartsWith(test::kRegistrationOffer)));
    const test::OpenSslKey small = test::OpenSslKey::Rsa(1024);
    manager.user.confirmations = {false};
    ImportPair(small, "imported");
    manager.Select("Container: RSA key 1");
    manager.user.texts = {"renamed"};
    EXPECT_THAT(manager.RunFromContextMenu(Command::ChangeContainerLabel), IsEmpty());
    ExpectTreeTrueToCard();
    manager.Select("Container: renamed");
    EXPECT_EQ(manager.Params().at("Label"), "renamed");

    // A new certificate for the key replaces the old one.
    const tul::Blob newer = small.Certificate("newer");
    manager.user.confirmations = {true, false};
    EXPECT_THAT(ImportCertificate(newer), Contains(testing::StartsWith(test::kReplacementQuestion)));
    ExpectTreeTrueToCard();
    EXPECT_EQ(ValueOf({"Container: renamed", "cn=newer"}), newer);

    EXPECT_THAT(Delete({"Container: renamed"}), IsEmpty());
    ExpectTreeTrueToCard();
    reader->Reinsert();
    const auto token = test::OpenToken<tul::M4SiemensProfile>();
    EXPECT_EQ(token->GetTokenKeyCount(), 1u);
    EXPECT_EQ(token->GetCertificateCount(), 1u);
}

TEST(GdoOnAnEcChip, RefusesBeforeItErases) {
    test::CardBench bench("cardos-m4-ec");
    bench.sandbox.Set("CARD_TABLES", "full");
    bench.sandbox.Set("KLVR_HOME", bench.sandbox.Path());
    sim::cardos::WriteStandInImages(bench.sandbox.Path("images"));
    tul::InitializeLibrary();
    // Its answer to reset names the EC variant once a profile is installed.
    test::OpenCardOS<tul::CardOS_M4>()->Install_zrProfile({}, Blob("1234"), Blob(test::kSoPin), Blob(test::kUserPin),
                                                          {}, 3);
    bench.reader->Reinsert();
    test::HeadlessManager manager;
    manager.Expand();
    manager.Select({""});
    TreeItem& reader = manager.FirstReader();
    M4SiemensItemData itemData(*reader.object, manager.Tree());
    bench.card->ForgetCommands();
    manager.user.texts = {kCardPin};
    EXPECT_FALSE(itemData.OnCommand(Command::CreateTokenProfile));
    EXPECT_EQ(itemData.GetErrorText(), "Error getting OS.");
    EXPECT_EQ(manager.user.texts.size(), 1u);
    manager.user.texts.clear();
    bench.reader->Reinsert();
    EXPECT_NE(test::OpenCardOS<tul::CardOS_M4>()->GetTokenProfileType(), tul::TokenProfileType::Empty);
}

}  // namespace
}  // namespace manager
