/*
 * Runs the command that creates a token profile on simulated Java cards: blank ones, a
 * factory-fresh one with a transport key, chips of different memory, and one already in use.
 * Settings and card come first; then Start builds the manager, and Personalise answers the profile
 * dialog and runs the command. The result is checked by a login through the manager and by a
 * second token object that asks the card itself.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/file.h>

#include <filesystem>

#include "platform/linux/descriptor.h"
#include "sim/java/java_card.h"
#include "tests/manager/headless_manager.h"
#include "tests/support/personalisation.h"

namespace manager {
namespace {

using test::Messages;
using testing::ElementsAre;
using testing::IsEmpty;
namespace chip = sim::java::chip;

constexpr char kUserPin[] = "User42";
constexpr char kSoPin[] = "Officer0123456";

struct JavaPersonalisation : testing::Test, test::CardBench {
    explicit JavaPersonalisation(std::string_view kind = "blank-java") : CardBench(kind) {
        sandbox.Set("CARD_TABLES", "full");
    }

    /// Starts the manager on the card that is in the reader.
    void Start() {
        manager.emplace();
        manager->Expand();
    }
    void Start(const sim::java::Profile& profile) {
        // The old manager goes before its card is replaced. The pointer is set anew below, so that
        // command counts and snapshots are those of the card now in the reader.
        manager.reset();
        card = &reader->Insert(sim::java::MakeBlankCard(profile));
        Start();
    }

    Messages Personalise() {
        manager->user.profiles = {[](ProfileEntries& entries) {
            entries.Set(ProfileField::UserName, "Jo Ann");
            entries.Set(ProfileField::SOPin, kSoPin).Set(ProfileField::SOPinConfirm, kSoPin);
            entries.Set(ProfileField::UserPin, kUserPin).Set(ProfileField::UserPinConfirm, kUserPin);
        }};
        return manager->Run(Command::CreateTokenProfile);
    }

    void ExpectAnEmptyTokenWithTheTypedPins() {
        EXPECT_EQ(manager->Params().at("Label"), "Jo Ann");
        EXPECT_THAT(manager->Login(kUserPin), IsEmpty());
        const auto token = test::OpenToken<tul::PKCS15Token>();
        EXPECT_NO_THROW(token->VerifySOPin(Blob(kSoPin)));
        EXPECT_EQ(token->GetTokenKeyCount(), 0u);
    }

    // Empty until Start, since a test's settings and card have to be in place before the manager
    // is built.
    std::optional<test::HeadlessManager> manager;
};

TEST_F(JavaPersonalisation, GivesABlankCardTheTypedPinsAndTheConfiguredTries) {
    sandbox.Set("USER_PIN_RETRY_COUNTER", "5");
    sandbox.Set("SO_PIN_RETRY_COUNTER", "7");
    Start();
    const auto soPin = [](std::string pin) {
        // The capture has to be a copy: the returned function runs when the parameter pin is long
        // gone.
        return [=](ProfileEntries& e) { e.Set(ProfileField::SOPin, pin).Set(ProfileField::SOPinConfirm, pin); };
    };
    const auto userPin = [](std::string pin) {
        return [=](ProfileEntries& e) { e.Set(ProfileField::UserPin, pin).Set(ProfileField::UserPinConfirm, pin); };
    };
    // Both PINs take up to 16 characters, and the PIN rules hold whatever the settings say.
    manager->user.profileVariants = {{soPin("Abcdef0123456789"), true},   {soPin("Abcdef01234567890"), false},
                                     {userPin("Abcdef0123456789"), true}, {userPin("Abcdef01234567890"), false},
                                     {userPin("abc123"), false},          {soPin("ABC123"), false}};
    // Abcdef0123456789 has 6 letters and 10 digits, 16 characters in all, and has to be accepted;
    // with one digit more it has 17 and has to be refused. The other two refused PINs lack upper
    // or lower case letters.
    EXPECT_THAT(Personalise(), IsEmpty());
    EXPECT_THAT(manager->user.textQuestion.caption, IsEmpty());
    EXPECT_EQ(test::OpenAnyToken()->GetUserPinRetries(), 5);
    EXPECT_EQ(test::OpenAnyToken()->GetSOPinRetries(), 7);
    ExpectAnEmptyTokenWithTheTypedPins();
}

TEST_F(JavaPersonalisation, AsksForTheTransportKeyOfAFactoryFreshCard) {
    Start({.historicalBytes = sim::Hex(chip::kJcop21), .transportKey = sim::Hex("c0ffee0102030405")});
    // No text is laid ready, so the key prompt counts as cancelled: the command ends without a
    // word and the profile dialog does not open.
    EXPECT_THAT(manager->Run(Command::CreateTokenProfile), IsEmpty());
    EXPECT_TRUE(manager->user.textQuestion.masked);
    EXPECT_THAT(manager->user.profileRows, IsEmpty());

    // One text for each run: the first is no hexadecimal number, the second is one but not the
    // card's key, and the third is the key, whose 0x prefix is accepted.
    manager->user.texts = {"no digits", "c0ffee", "0xc0ffee0102030405"};
    EXPECT_THAT(manager->Run(Command::CreateTokenProfile), ElementsAre("Error: unexpected character"));
    EXPECT_THAT(manager->Run(Command::CreateTokenProfile), ElementsAre("Error: Wrong transport key"));
    EXPECT_THAT(Personalise(), IsEmpty());
    ExpectAnEmptyTokenWithTheTypedPins();
}

TEST_F(JavaPersonalisation, OffersTheMemorySizesOfTheChip) {
    sandbox.Set("MEMORY_SIZE_BYTE", "12288");
    const struct {
        std::string_view historicalBytes;
        Messages sizes;
        size_t loads;  ///< Of the applet image that the chip takes.
    } chips[] = {
        {chip::kTarn, {"32700", "23552", "21504", "14336", "12288", "10240"}, 98},
        {chip::kJcop41, {"21504", "14336", "12288", "10240"}, 51},
        {"0073c84000009000", {"32700", "23552", "21504", "14336", "12288", "10240"}, 98},  // DRVT
        {chip::kInfineon, {"12288", "10240", "9216"}, 71},
    };
    for (const auto& [historicalBytes, sizes, loads] : chips) {
        Start({.historicalBytes = sim::Hex(historicalBytes)});
        EXPECT_THAT(Personalise(), IsEmpty());
        EXPECT_THAT(manager->user.profileRows, testing::Contains(testing::Field(&ProfileRow::choices, sizes)));
        // 80e8 begins the LOAD command of GlobalPlatform, so this counts the blocks in which the
        // applet image went to the card. Each turn of the loop has a new card, so the counts do
        // not add up.
        EXPECT_EQ(card->CountCommands("80e8"), loads);
        ExpectAnEmptyTokenWithTheTypedPins();
    }
}

TEST_F(JavaPersonalisation, WaitsForACertificateRegistrationButNotForEver) {
    Start();
    const platform::Descriptor event(open(sandbox.Write("user/run/djltbhFbhz8446.event", "").c_str(), O_RDONLY));
    // flock ties a lock to the open file and not to the process, so this one can hold up the
    // manager although both run in the same process.
    ASSERT_EQ(flock(event.get(), LOCK_SH), 0);
    const auto before = clock.Slept();
    EXPECT_THAT(manager->Run(Command::CreateTokenProfile), IsEmpty());
    // The wait is measured on the bench's clock and ends after 100 seconds though the lock is
    // still held; the profile dialog then opens all the same.
    EXPECT_EQ(clock.Slept() - before, std::chrono::seconds(100));
    EXPECT_EQ(manager->user.progress.back(), "Register certificates is runnung.");
    EXPECT_THAT(manager->user.profileRows, testing::Not(IsEmpty()));
}

struct JavaCardInUse : JavaPersonalisation {
    JavaCardInUse() : JavaPersonalisation("zr") { Start(); }
};

TEST_F(JavaCardInUse, IsErasedAndPersonalisedAnew) {
    EXPECT_THAT(Personalise(), IsEmpty());
    // Without settings.
    EXPECT_EQ(test::OpenAnyToken()->GetUserPinRetries(), 3);
    EXPECT_EQ(test::OpenAnyToken()->GetSOPinRetries(), 10);
    ExpectAnEmptyTokenWithTheTypedPins();
}

TEST_F(JavaCardInUse, IsNotTouchedIfTheAppletImageIsMissing) {
    const Messages outline = manager->Outline();
    const sim::Bytes state = card->Snapshot();
    std::filesystem::remove_all(sandbox.Path("images"));
    EXPECT_THAT(manager->Run(Command::CreateTokenProfile), ElementsAre(testing::ContainsRegex("^Error: .*\\.ijc")));
    EXPECT_EQ(manager->Outline(), outline);
    // Compared inside EXPECT_TRUE, so that a failure does not print two whole card images.
    EXPECT_TRUE(card->Snapshot() == state);
}

}  // namespace
}  // namespace manager
