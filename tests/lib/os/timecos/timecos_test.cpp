#include <gtest/gtest.h>

#include <algorithm>

#include "lib/core/conversions.h"
#include "lib/os/timecos/timecos.h"
#include "sim/timecos/timecos.h"
#include "tests/support/errors.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

namespace tul {
namespace {

using test::ErrorOf;

TEST(TimeCOSProfileFiles, AreThoseOfTheCardsLayouts) {
    EXPECT_EQ(blob2hex(timecos_profile::ODF(0x4470)),
              "a006300404024470a106300404024471a306300404024473a406300404024474a706300404024477a806300404024478");
    EXPECT_EQ(blob2hex(timecos_profile::PinObjects({4, 8}, {6, 8})),
              "302b300c0c0350494e030206c00401023003040101a1163014030203880a010202010402010002010880020001"
              "302b300c0c06534f2d50494e030206c03003040102a1163014030200990a010202010602010002010880020002");
    EXPECT_EQ(blob2hex(timecos_profile::PinObjects({8, 12}, {8, 12})),
              "302b300c0c0350494e030206c00401023003040101a1163014030203880a010202010802010002010c80020001"
              "302b300c0c06534f2d50494e030206c03003040102a1163014030200990a010202010802010002010c80020002");
    EXPECT_EQ(timecos_profile::Tries(3), 0x33);
    EXPECT_EQ(timecos_profile::Tries(15), 0xFF);
}

/// The tables that know the card.
struct FullTables {
    FullTables() { sandbox.Set("CARD_TABLES", "full"); }
    test::Sandbox sandbox;
};

/// A card as it is delivered.
struct BlankTimeCOS : testing::Test, FullTables {
    test::SimulatedReader reader;
    sim::Card& card = reader.Insert(sim::timecos::MakeBlankCard());
    std::unique_ptr<TimeCOS> os = test::OpenCardOS<TimeCOS>();
    const Blob key = hex2blob("6B4D52F0A3197C2E85D04BA6F91E3C07");
};

TEST_F(BlankTimeCOS, InstallerWritesThePinsWithTheirTriesAndRefusesALongOneFirst) {
    card.ForgetCommands();
    EXPECT_EQ(ErrorOf([&] { os->Install_PKCS15Profile({}, key, Blob("12345678"), Blob("123456789"), {}, 3, 5); }),
              "wrong pin length (user pin)");
    EXPECT_EQ(card.CountCommands(), 0u);

    os->Install_PKCS15Profile({}, key, Blob("12345678"), Blob("1234"), {}, 3, 5);
    const auto sent = [&](const std::string& command) {
        return std::find(card.Commands().begin(), card.Commands().end(), command) != card.Commands().end();
    };
    EXPECT_TRUE(sent("80d401010d3af0ef013331323334ffffffff"));
    EXPECT_TRUE(sent("80d401020dfbf0f001553132333435363738"));
    EXPECT_TRUE(sent("80d401001537f0f0ff55" + blob2hex(key)));
    EXPECT_TRUE(sent("002000010831323334ffffffff"));
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::PKCS15);
}

TEST_F(BlankTimeCOS, ErasureNeedsTheCardKeyOnlyOnceTheMFHasOne) {
    os->Erase_Profile(key);
    EXPECT_EQ(card.CountCommands("800e"), 1u) << "a new card is erased without authentication";

    os->Install_PKCS15Profile({}, key, Blob("12345678"), Blob("1234"), {}, 3, 5);
    EXPECT_FALSE(ErrorOf([&] { os->Erase_Profile(hex2blob("00112233445566778899aabbccddeeff")); }).empty());
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::PKCS15);
    os->Erase_Profile(key);
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::Empty);
}

TEST(TimeCOSCardKey, IsRefusedWithoutItsSettingBeforeAnyCommand) {
    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::Card& card = reader.Insert(sim::timecos::MakeBlankCard());
    EXPECT_EQ(ErrorOf([] { TimeCOSCardKey(); }), "Wrong Triple DES key");
    sandbox.Set("Watchdata_3DES", "6B4D52F0A3197C2E85D04BA6F91E3Cxx");
    EXPECT_EQ(ErrorOf([] { TimeCOSCardKey(); }), "Wrong Triple DES key");
    sandbox.Set("Watchdata_3DES", "6B4D52F0A3197C2E85D04BA6F91E3C07");
    EXPECT_EQ(TimeCOSCardKey(), hex2blob("6B4D52F0A3197C2E85D04BA6F91E3C07"));
    EXPECT_EQ(card.CountCommands(), 0u);
}

}  // namespace
}  // namespace tul
