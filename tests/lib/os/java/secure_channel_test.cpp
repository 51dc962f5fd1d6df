/*
 * Opens secure channels to the card manager of a simulated Java card and checks which keys,
 * security levels and errors result. Most tests go through `Open`, which selects the card manager
 * and then runs the handshake: 8050 fetches the card's challenge and cryptogram, and 8482
 * authenticates the host. The recorded commands show how far a handshake came and whether later
 * commands were sent plain or secured.
 */
#include "lib/os/java/secure_channel.h"

#include "tests/lib/os/java/java_card_fixture.h"

namespace tul {
namespace {

using sim::Hex;
using sim::java::Profile;
using sim::java::Scp;
using test::ErrorOf;
using test::JavaCardRig;
using testing::ElementsAre;

// Cards with this key are opened without any setting, while `kOwnKey` has to be supplied through
// one.
constexpr char kThirdKey[] = "3f86c1e4095bd27a6e1340f8ac92d5b7";
constexpr char kOwnKey[] = "00112233445566778899aabbccddeeff";

void Open(JavaCardRig& rig, SecurityLevel level = SecurityLevel::None) {
    rig.os.SelectCardManager();
    rig.os.OpenSecureChannel(0, level);
}

// The card checks every cryptogram and MAC with OpenSSL's DES.
TEST(SecureChannel, LoadsAnAppletAtEveryLevelWithEveryKindOfKeys) {
    const std::pair<const char*, Profile> cards[] = {
        {"SCP01", {.scp = Scp::Scp01, .managerKey = Hex(kThirdKey)}},
        {"SCP02", {.protocol = sim::Protocol::T0}},
        {"SCP02, diversified", {.managerKey = Hex(kThirdKey), .diversification = Hex("0000")}},
        {"Gemalto", Profile::Gemalto()},
        {"Gemalto EMV",
         {.historicalBytes = Hex("80318065b0840100c883009000"),
          .scp = Scp::Scp01,
          .managerKey = Hex(sim::java::kSampleMasterKey),
          .diversification = Hex("0000")}},
    };
    // Each pair of card and level gets a fresh rig, as the applet and the command counts of an
    // earlier round would spoil the checks.
    for (const auto& [name, profile] : cards) {
        for (const auto level : {SecurityLevel::None, SecurityLevel::Mac, SecurityLevel::MacAndEncryption}) {
            SCOPED_TRACE(std::string(name) + " at level " + std::to_string(static_cast<int>(level)));
            JavaCardRig rig(profile);
            Open(rig, level);
            // A refusal leaves the chain of MACs as it was. With SCP01, these seven bytes need no padding.
            EXPECT_FALSE(sw::IsSuccess(rig.os.SendSecured(hex2blob("80e40000074f05a000000308"))));
            // The AID object deleted above has seven bytes; with the length byte that SCP01 puts
            // in front, they fill one DES block of eight.
            rig.os.LoadApplet(image::ZrApplet21Short);

            EXPECT_EQ(rig.os.ListApplets(), hex2blob("d276000098000000"));
            // Secured commands have class 84 in place of 80; the number of load blocks stays the
            // same at all levels.
            EXPECT_EQ(rig.card.CountCommands(level == SecurityLevel::None ? "80e8" : "84e8"), 95u);
            // Only at the MAC level is the package AID readable behind class 84: without MACs the
            // class is 80, and with encryption the data is ciphered. The length 1a is 26, of which
            // 8 bytes are the MAC.
            EXPECT_EQ(rig.card.CountCommands("84e602001a05d276000098"), level == SecurityLevel::Mac ? 1u : 0u);
        }
    }
}

TEST(SecureChannel, AsksForMacsIfTheCardRefusesPlainCommands) {
    JavaCardRig rig({.lowestLevel = 1});
    rig.os.Install_PKCS15(rig.Parameters());
    // These digits are the level asked for: the card refuses 00, and the installation tries again
    // with 01 by itself.
    EXPECT_THAT(rig.Excerpts("8482", 4, 2), ElementsAre("00", "01"));
    const auto challenges = rig.Excerpts("8050000008", 10, 16);
    // The retry is a whole new handshake, so it must bring a fresh host challenge of 8 bytes, or
    // 16 digits.
    EXPECT_NE(challenges.at(0), challenges.at(1));
}

TEST(SecureChannel, TakesItsKeysFromTheSettingsAndSpendsNoAttemptOnOthers) {
    JavaCardRig rig({.managerKey = Hex(kOwnKey)});
    const auto error = [&] { return ErrorOf([&] { Open(rig); }); };
    EXPECT_EQ(error(), "unknown Key");
    // The card's cryptogram already shows that no known key fits, so no authentication is sent
    // that the card could count as a failed attempt.
    EXPECT_EQ(rig.card.CountCommands("8482"), 0u);

    rig.sandbox.Set("JAVA_CARD_MANAGER_KEY", "0011");
    EXPECT_EQ(error(), "wrong key in the setting JAVA_CARD_MANAGER_KEY");
    rig.sandbox.Set("JAVA_CARD_MANAGER_KEY", kOwnKey);
    EXPECT_EQ(error(), "no error");
    rig.sandbox.Set("JAVA_CARD_MANAGER_KEYS", "");
    EXPECT_EQ(error(), "no Secure Channel Keys loaded");
    // The matching key comes second, so the whole list has to be tried, and the space after the
    // comma must do no harm.
    rig.sandbox.Set("JAVA_CARD_MANAGER_KEYS", std::string(kThirdKey) + ", " + kOwnKey);
    EXPECT_EQ(error(), "no error");
}

TEST(SecureChannel, ReportsABadHandshake) {
    const struct {
        const char* command;
        sim::Fault fault;
        const char* error;
    } cases[] = {
        {"8050", sim::fault::Status(0x6A88), "error get challenge"},
        {"8050", sim::fault::Cut(27), "Wrong response length"},
        {"8050", sim::fault::Garble(), "unknown Key"},
        {"8482", sim::fault::Status(0x6982), "error EXTERNAL AUTHENTICATE"},
    };
    for (const auto& row : cases) {
        JavaCardRig rig;
        rig.card.InjectOn(row.command, row.fault);
        EXPECT_EQ(ErrorOf([&] { Open(rig); }), row.error);
    }
}

}  // namespace
}  // namespace tul
