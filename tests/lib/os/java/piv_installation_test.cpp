/*
 * Installs and erases the PIV applet on a simulated Java card, then judges the outcome by the
 * error raised, the commands the card recorded and the packages its manager still holds. The
 * fixtures inherit the card rig, so a test calls the card OS through `os` and looks at or disturbs
 * the other end through `card`. Faults are injected before the call they should hit. Command
 * records and lasting answers pile up within a test, so they have to be cleared before a second
 * run is measured.
 */
#include "sim/piv/card_edge.h"
#include "tests/lib/os/java/java_card_fixture.h"
#include "tests/support/piv_card.h"

namespace tul {
namespace {

using test::ErrorOf;
using testing::ElementsAre;

class PIVInstallation : public testing::Test, public test::JavaCardRig {
protected:
    // Reads `parameters` at the time of the call, so a test changes the member first and then
    // installs. The key is given as hexadecimal digits, not as raw bytes.
    void Install(std::string_view key = test::kPivAdminKey) { os.Install_PIV(parameters, key); }

    JavaProfileParameters parameters{
        .cardPin = Blob("card"), .soPin = Blob("654321"), .userPin = Blob("123456"), .memorySize = kPIVMemorySize};
};

TEST_F(PIVInstallation, SendsFilledPinsAndTheKey) {
    // Lengthens the 16-byte default key by 8 bytes to a key of 24.
    const std::string threeKeys = std::string(test::kPivAdminKey) + "1122334455667788";
    Install(threeKeys);
    // The excerpt starts at the length byte: 2b is 43 bytes, and 99 digits are more than enough
    // for all of them. Both PINs are filled with ff to eight bytes (313233343536ffff), while the
    // card PIN is filled with zeros to the ten bytes that the 0a before it announces.
    EXPECT_THAT(
        Excerpts("80a80500", 8, 99),
        ElementsAre("2b6ea80408030008313233343536ffff06080a0006363534333231ffff0a0a0a000a63617264000000000000"));
    // The length 1a is 26: two bytes in front of the key, the second of them its length 18, and
    // the 24 key bytes.
    EXPECT_THAT(Excerpts("80b2", 4, 99), ElementsAre("009b1a0018" + threeKeys));
    EXPECT_EQ(os.GetTokenProfileType(), TokenProfileType::PIV);
}

TEST_F(PIVInstallation, RefusesBadArgumentsBeforeAnyCommand) {
    // Thirty and 34 digits miss the 32 of a 16-byte key on either side; the last key has the right
    // length but ends in a character that is no hexadecimal digit.
    for (const std::string& key : {std::string(30, '1'), std::string(34, '1'), std::string(31, '1') + " "}) {
        EXPECT_EQ(ErrorOf([&] { Install(key); }), "wrong TripleDES key");
    }
    // The token takes a PIN that short only from Gemalto's applets.
    parameters.userPin = Blob("1234");
    EXPECT_EQ(ErrorOf([&] { Install(); }), "wrong pin length (user pin)");
    parameters.userPin = Blob("123456");
    // The PIN is put right first, or its error would hide this one. Sixteen is one more than the
    // highest count that the installation takes.
    parameters.userPinRetries = 16;
    EXPECT_EQ(ErrorOf([&] { Install(); }), "bad retry counter");
    EXPECT_EQ(card.CountCommands(), 0u);
}

TEST_F(PIVInstallation, TakesNoLibraryBesideTheApplet) {
    parameters.withLibrary = true;
    EXPECT_EQ(ErrorOf([&] { Install(); }), "function not supported");
    // Neither the applet nor the library is loaded or installed.
    EXPECT_EQ(card.CountCommands("80e6"), 0u);
    EXPECT_EQ(card.CountCommands("80e8"), 0u);
    EXPECT_NE(os.GetTokenProfileType(), TokenProfileType::PIV);
}

struct PIVUserPinTries : testing::TestWithParam<uint16_t>, test::JavaCardRig {};

TEST_P(PIVUserPinTries, AreThoseThatTheCallerAsked) {
    JavaProfileParameters parameters{.cardPin = Blob("card"),
                                     .soPin = Blob("654321"),
                                     .userPin = Blob("123456"),
                                     .userPinRetries = GetParam(),
                                     .memorySize = kPIVMemorySize};
    os.Install_PIV(parameters, test::kPivAdminKey);
    // The card tells the tries that are left of a PIN that has not been presented, when VERIFY comes without a value.
    const sim::Bytes aid = sim::Hex(sim::piv::kAid);
    // Goes straight to the card, past the card OS, so the applet has to be selected here before
    // VERIFY can reach it.
    const std::optional<sim::Bytes> selected =
        card.Transmit(sim::Join({sim::Hex("00a40400"), sim::Bytes{static_cast<uint8_t>(aid.size())}, aid}));
    // Stops the test if there is no answer or one without a status word, as the next line steps
    // back two bytes from the end.
    ASSERT_TRUE(selected && selected->size() >= 2);
    ASSERT_EQ(sim::Bytes(selected->end() - 2, selected->end()), sim::Hex("9000"));
    // The status is 63Cx with the tries in the low four bits: 5 gives 63C5 and 15 gives 63CF.
    EXPECT_EQ(card.Transmit(sim::Hex("00200080")), (sim::Bytes{0x63, static_cast<uint8_t>(0xC0 | GetParam())}));
}

INSTANTIATE_TEST_SUITE_P(Counts, PIVUserPinTries, testing::Values(1, 5, 15));

TEST_F(PIVInstallation, IsErasedWithTheCardPinOrTakenOverBeforeItsPersonalisation) {
    // As a card pulled between the installation of the applet and its personalisation is left: the applet answers,
    // but has no PIN yet, so it holds no profile, and the next installation deletes it first.
    card.InjectOn("00a404000ba000000308000010000100", sim::fault::Reply(sim::Hex("6a82")));
    EXPECT_EQ(ErrorOf([&] { Install(); }), "error select object");
    EXPECT_TRUE(card.Manager().HasPackage(sim::Hex("a000000308")));
    ASSERT_EQ(os.GetTokenProfileType(), TokenProfileType::Unknown);
    Install();
    ASSERT_EQ(os.GetTokenProfileType(), TokenProfileType::PIV);

    // The refused PIN must leave the applet in place, or the erasure with the right one would have
    // nothing to remove.
    EXPECT_EQ(ErrorOf([&] { os.Erase_Profile(Blob("wrong")); }), "verify cardpin failure");
    os.Erase_Profile(parameters.cardPin);
    EXPECT_FALSE(card.Manager().HasPackage(sim::Hex("a000000308")));
}

TEST_F(PIVInstallation, LeavesAnotherIssuersAppletOfTheSameNameWithItsKeys) {
    Install();
    // Such an applet has no file system and does not know our applets' version command.
    Answer("80a7", "6d00");
    // The prefix covers selection by file identifier only; selection by AID begins with 00a404 and
    // still reaches the applet.
    Answer("00a400", "6a82");
    EXPECT_EQ(ErrorOf([&] { os.Erase_Profile(Blob("wrong")); }), "verify cardpin failure");
    EXPECT_EQ(ErrorOf([&] { Install(); }), "UploadAppletStart");
    EXPECT_TRUE(card.Manager().HasPackage(sim::Hex("a000000308")));
}

TEST_F(PIVInstallation, ReportsARefusedSoPinOrKey) {
    // The default key has 16 bytes, so its import carries 01 and the length 12 (2 + 16 = 18),
    // where the 24-byte key is sent with 00 and 1a.
    const std::pair<std::string, std::string> kRefusals[] = {{"0020008108", "verify SO PIN failed"},
                                                             {"80b2019b12", "import key failed"}};
    for (const auto& [command, message] : kRefusals) {
        card.InjectOn(command, sim::fault::Status(sw::SecurityNotSatisfied));
        EXPECT_EQ(ErrorOf([&] { Install(); }), message);
        card.ClearFaults();
        // Takes the applet off again, so that the next row installs on a card without it.
        os.Erase_Profile(parameters.cardPin);
    }
}

TEST_F(PIVInstallation, StartsOverWithLessMemoryAndGivesUpInTheEnd) {
    // This answer lasts, so every smaller size is refused too and the attempts must come to an
    // end, with the package removed.
    Answer("80a8", "6a84");
    EXPECT_EQ(ErrorOf([&] { Install(); }), "write file structure failed");
    EXPECT_FALSE(card.Manager().HasPackage(sim::Hex("a000000308")));

    card.ClearFaults();
    card.ForgetCommands();
    // Only the first attempt is refused this time. The second asks for 66a8 instead of 6ea8, which
    // is 26280 after 28328, or 2048 bytes less.
    card.InjectOn("80a8", sim::fault::Status(sw::NotEnoughMemory));
    Install();
    EXPECT_THAT(Excerpts("80a80500", 10, 4), ElementsAre("6ea8", "66a8"));
}

}  // namespace
}  // namespace tul
