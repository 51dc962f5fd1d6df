/*
 * Drives the manager's commands from end to end on simulated devices. PlusIDBench opens a device
 * that already has a profile, and its LogIn scripts the fingers, clears the command log and logs
 * in; BlankPlusID starts from a device without a profile and runs the creation dialogs through
 * queued answers. Since the simulated card is shared by the manager and by the sessions that the
 * tests open directly, a test can change the device behind the manager or check what really
 * reached it.
 */
#include "lib/cards/apdu_builder.h"
#include "lib/os/plusid/plusid60_os.h"
#include "sim/plusid/plusid_card.h"
#include "tests/manager/families/token_bench.h"
#include "tests/support/card_faults.h"

namespace manager {
namespace {

using sim::plusid::Fingerprint;
using test::Messages;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

constexpr char kBiometricLoginRequired[] = "Error: Biometric login required";
// The first four bytes of the VERIFY command for the user's PIN, in hex. CountCommands looks for
// them to tell whether a PIN went to the card.
constexpr char kVerifyUser[] = "00200001";
// Kept in the order of display, since the rows are compared as a sequence with the end of the
// token's list.
const std::vector<std::string> kDeviceRows = {"Largest possible file", "File system capacity", "Firmware version",
                                              "Battery level", "Factor mode"};

// One parameter of the family tests: the name ends up in the test's name, and the kind picks the
// simulated card.
struct Kind {
    const char* name;
    const char* kind;
    /// Those that the device's two-factor mode takes away.
    std::vector<std::string> pinLengthRows;
};

const Kind kZr{"Zr", "plusid", {"Maximum PIN Length", "Minimum PIN Length"}};
const Kind kPKCS15{
    "PKCS15",
    "plusid-pkcs15",
    {"Maximum User PIN Length", "Minimum User PIN Length", "Maximum SO PIN Length", "Minimum SO PIN Length"}};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Kind.
// PrintToStringParamName builds the test's suffix from it, which therefore may hold only letters,
// digits and underscores.
void PrintTo(const Kind& kind, std::ostream* out) {
    *out << kind.name;
}

/// A personalised device, opened but not logged in.
struct PlusIDBench : test::TokenBench {
    // The reader is selected first because OpenToken works on the selection. A constructor cannot
    // use the ASSERT macros, so a failed opening is recorded and the test goes on.
    explicit PlusIDBench(std::string_view kind) : TokenBench(kind) {
        manager.Select(test::SimulatedReader::kName);
        EXPECT_THAT(manager.Run(Command::OpenToken), IsEmpty());
    }

    // The cast is unchecked: the bench must be built with a kind whose card is a PlusIdCard.
    sim::plusid::PlusId& Device() { return static_cast<sim::plusid::PlusIdCard&>(*card).Os(); }

    // Changes the mode through a session of its own, without the manager's knowledge. The token is
    // then opened again, so that its rows and enabled commands follow the new mode.
    void SetFactorMode(int mode) {
        auto device = test::OpenCardOS<tul::PlusID60OS>();
        device->LoginAdmin(Blob(test::kSoPin));
        device->SetNativeFactorMode(mode);
        device->LogoutAdmin();
        EXPECT_THAT(manager.Run(Command::OpenToken), IsEmpty());
    }

    /// The names of the rows in their order, as the token gives them.
    std::vector<std::string> RowNames() {
        // Reads the selected object, so the reader with the open token has to be selected.
        std::vector<std::string> names;
        for (const Param& param : manager.Tree().GetSelectedObject()->GetToken()->GetParams())
            names.push_back(param.name);
        return names;
    }

    /// Without the offers to register certificates, which it declines.
    Messages LogIn(std::initializer_list<Fingerprint> fingers, std::string_view pin = test::kUserPin) {
        Device().ScriptFingers(fingers);
        // Counts taken after LogIn thus cover this login alone, not the opening or an earlier try.
        card->ForgetCommands();
        Messages messages = manager.Login(pin);
        // With the offers gone, a login without complaint leaves an empty list, which the tests
        // can compare exactly.
        std::erase_if(messages,
                      [](const std::string& message) { return message.starts_with(test::kRegistrationOffer); });
        return messages;
    }
};

// GoogleTest sets the parameter before it constructs the fixture, so the kind can already choose
// the card here.
struct PlusIDFamily : testing::TestWithParam<Kind>, PlusIDBench {
    PlusIDFamily() : PlusIDBench(GetParam().kind) {}
};

TEST_P(PlusIDFamily, ShowsTheDeviceAfterTheProfileAndOffersThePinCommandsInThreeFactorMode) {
    std::vector<std::string> names = RowNames();
    // Stops the test on a shorter list, for which the subtraction below would leave the vector.
    ASSERT_GE(names.size(), kDeviceRows.size());
    EXPECT_EQ(std::vector(names.end() - kDeviceRows.size(), names.end()), kDeviceRows);
    EXPECT_EQ(*(names.end() - kDeviceRows.size() - 1), "Free Card Memory (in Bytes)");
    EXPECT_THAT(names, testing::IsSupersetOf(GetParam().pinLengthRows));
    // No mode has been set yet: three factors is how the simulated device starts.
    EXPECT_EQ(manager.Params().at("Factor mode"), "3");
    EXPECT_EQ(manager.Params().at("Firmware version"), sim::plusid::kVersion);
    EXPECT_EQ(manager.Params().at("Battery level"), "80% (++)");
    EXPECT_THAT(manager.Outline(), testing::Not(testing::Contains("Secret Keys")));
    EXPECT_EQ(manager.Tree().GetSelectedObject()->GetToken()->GetProgressSeconds("RSA", "2048"), 300);
    for (const Command command :
         {Command::CreateTokenProfile, Command::ChangeSOPin, Command::ChangeUserPin, Command::UnlockUserPin}) {
        EXPECT_TRUE(manager.IsEnabled(command)) << static_cast<int>(command);
    }
    EXPECT_FALSE(manager.IsEnabled(Command::GenerateSecretKey));
    manager.Run(Command::ChangeSOPin);
    EXPECT_EQ(manager.user.pinChangeRequest.limits.minimum, 4u);
    EXPECT_EQ(manager.user.pinChangeRequest.limits.maximum, 16u);

    SetFactorMode(2);
    names = RowNames();
    // Only the PIN length rows go; the row for free memory shows that the rest of the profile is
    // still listed.
    for (const std::string& row : GetParam().pinLengthRows) EXPECT_THAT(names, testing::Not(testing::Contains(row)));
    EXPECT_THAT(names, testing::Contains("Free Card Memory (in Bytes)"));
    EXPECT_EQ(manager.Params().at("Factor mode"), "2");
    EXPECT_FALSE(manager.IsEnabled(Command::ChangeUserPin));
    EXPECT_FALSE(manager.IsEnabled(Command::UnlockUserPin));
    EXPECT_TRUE(manager.IsEnabled(Command::CreateTokenProfile));
}

TEST_P(PlusIDFamily, LogsInByAFingerAloneInTwoFactorModeAndAsksAgainAfterALogout) {
    SetFactorMode(2);
    // The failed finger ends the login before any PIN is sent, hence the count of 0.
    EXPECT_THAT(LogIn({Fingerprint::NoMatch}), ElementsAre(kBiometricLoginRequired));
    EXPECT_EQ(card->CountCommands(kVerifyUser), 0u);
    EXPECT_EQ(manager.user.pinRequest.mode, PinEntryMode::Biometric);

    // What is typed counts for nothing: the device's session PIN logs in.
    EXPECT_THAT(LogIn({Fingerprint::Match}, ""), IsEmpty());
    EXPECT_TRUE(manager.IsEnabled(Command::Logout));
    EXPECT_EQ(card->CountCommands(kVerifyUser), 1u);
    const std::string container = manager.FirstReader().children.back()->text;
    // A signature shows that the card itself accepted the login. The two profiles label the key
    // differently, and the string_view makes the comparison one of text, where two char pointers
    // would be compared by address.
    Sign({container, GetParam().kind == std::string_view("plusid") ? "RSA private key" : "private"});

    manager.Run(Command::Logout);
    // The PIN from the earlier match must not be used again: after a logout a finger that fails is
    // refused, and only a new match logs in.
    EXPECT_THAT(LogIn({Fingerprint::NoMatch}), ElementsAre(kBiometricLoginRequired));
    EXPECT_THAT(LogIn({Fingerprint::Match}), IsEmpty());
}

TEST_P(PlusIDFamily, SendsTheTypedPinOnlyAfterAMatchingFingerInThreeFactorMode) {
    EXPECT_THAT(LogIn({Fingerprint::NoMatch}), ElementsAre(kBiometricLoginRequired));
    EXPECT_EQ(card->CountCommands(kVerifyUser), 0u);
    EXPECT_EQ(manager.user.pinRequest.mode, PinEntryMode::Text);
    manager.Select(test::SimulatedReader::kName);
    EXPECT_THAT(manager.Run(Command::Login), ElementsAre(kBiometricLoginRequired)) << "cancelled";

    // Here the finger matches and the typed PIN is wrong, so the message is about the PIN and not
    // about the finger.
    EXPECT_THAT(LogIn({Fingerprint::Match}, "654321"), ElementsAre("Error: the supplied pin was not valid"));
    EXPECT_THAT(LogIn({Fingerprint::Match}), IsEmpty());
    // LogIn cleared the log before the second try, so the 1 is the accepted PIN and leaves out the
    // wrong one.
    EXPECT_EQ(card->CountCommands(kVerifyUser), 1u);
}

TEST_P(PlusIDFamily, ForgetsTheLoginThatTheDeviceRefusesToEnd) {
    EXPECT_THAT(LogIn({Fingerprint::Match}), IsEmpty());
    // Makes the card answer the user's logout with 6F00. The manager reports the error but still
    // has to drop its own login state, cached PIN included, or it would show a session that the
    // user wanted ended.
    card->InjectOn("80220101", sim::fault::Status(0x6f00));
    EXPECT_THAT(manager.Run(Command::Logout), ElementsAre("Error: user logout failed"));
    EXPECT_TRUE(manager.IsEnabled(Command::Login));
    EXPECT_TRUE(manager.Tree().GetSelectedObject()->GetToken()->GetCachedPin().empty());
}

// Runs the four tests above once for each profile, eight in all.
INSTANTIATE_TEST_SUITE_P(Profiles, PlusIDFamily, testing::Values(kZr, kPKCS15), testing::PrintToStringParamName());

TEST(PlusIDPKCS15, RegistersACertificateForTheMachineAsForTheUser) {
    PlusIDBench bench("plusid-pkcs15");
    EXPECT_THAT(bench.LogIn({Fingerprint::Match}), IsEmpty());
    bench.manager.Select({"Container", "cn=Demo key"});
    EXPECT_THAT(bench.manager.Run(Command::RegisterCertificateForMachine),
                ElementsAre(testing::HasSubstr("successfully")));
}

// The deletion of everything makes each directory file anew, one after the other, and then the object DF.
TEST(PlusIDPKCS15, ShowsWhatTheDeviceHoldsAfterADeletionOfEveryObjectThatItRefusesPartWay) {
    // Every kind of fault is tried at each of the first six file creations, so the deletion breaks
    // off at a different point each time.
    for (const auto& [name, fault] : test::CardFaults()) {
        if (std::string_view(name) == "pulled") continue;  // The token is closed with the card.
        for (size_t failing = 1; failing <= 6; ++failing) {
            SCOPED_TRACE(std::string(name) + " at file creation " + std::to_string(failing));
            // Built anew in each round, because a broken deletion leaves the card partly
            // rewritten.
            PlusIDBench bench("plusid-pkcs15");
            ASSERT_THAT(bench.LogIn({Fingerprint::Match}), IsEmpty());
            ASSERT_THAT(bench.CreateData("some", Blob("value")), IsEmpty());
            // Two messages are expected: the question before the deletion, then the error that
            // ended it.
            EXPECT_THAT(bench.DeleteAllFailingAt(tul::iso7816::kCreateFile, failing, fault),
                        ElementsAre(StartsWith("Confirm: Delete all keys"), StartsWith("Error: ")));
            // The finger scripted by LogIn was for that login; the comparison of tree and card
            // gets a match of its own.
            bench.Device().ScriptFingers({Fingerprint::Match});
            bench.ExpectTreeTrueToCard();
        }
    }
}

// The figure is the one read when the token was opened. Storing 1000 bytes does not change what is
// shown, so it can be higher than what the card has left.
TEST(PlusIDPKCS15, KeepsTheFreeMemoryOfTheOpening) {
    PlusIDBench bench("plusid-pkcs15");
    const std::string before = bench.manager.Params().at("Free Card Memory (in Bytes)");
    EXPECT_THAT(bench.LogIn({Fingerprint::Match}), IsEmpty());
    EXPECT_THAT(bench.CreateData("some", Blob(1000, 0x01)), IsEmpty());
    // Params belongs to the selected object, so the reader is selected again before the value is
    // compared.
    bench.manager.Select(test::SimulatedReader::kName);
    EXPECT_EQ(bench.manager.Params().at("Free Card Memory (in Bytes)"), before);
    EXPECT_FALSE(bench.manager.IsEnabled(Command::StoreSecretKey));
}

/// A device as it is delivered, with the version of its firmware.
struct BlankPlusID : testing::Test, test::CardBench {
    BlankPlusID() : CardBench("plusid-blank") { manager.Select(test::SimulatedReader::kName); }

    // Writes the version straight into the simulated file, with no command and no access check.
    // The file must exist, as the pointers are followed without a test.
    void SetVersion(std::string_view version) {
        auto& device = static_cast<sim::plusid::PlusIdCard&>(*card).Os();
        sim::File& information =
            *device.Files().Root().Child(sim::plusid::kDeviceData)->Child(sim::plusid::kDeviceInformation);
        device.NodeOf(information).objects[0x5F8204] = sim::Bytes(version.begin(), version.end());
    }

    // Each string answers one PIN prompt, and an empty list stands for a cancelled prompt. The
    // profile dialog is answered by a callback that only sets the label; if the command stops
    // earlier the callback stays queued, which is why such tests clear the profiles.
    Messages Create(std::deque<std::string> adminPins) {
        manager.user.texts = std::move(adminPins);
        manager.user.profiles = {[](ProfileEntries& entries) { entries.Set(ProfileField::Label, "Mine"); }};
        card->ForgetCommands();
        return manager.Run(Command::CreateTokenProfile);
    }

    test::HeadlessManager manager;
};

// The first group lies below 1.2.1 and is refused, the second starts there and passes. 1.10.0 is
// the telling case: as text it sorts before 1.2.1, but as numbers 10 is greater than 2. The short
// 1.2 counts as lower than 1.2.1.
TEST_F(BlankPlusID, ComparesTheFirmwareVersionNumberByNumber) {
    for (const char* version : {"1.2.0", "1.1.9", "1.2", "0.99"}) {
        SetVersion(version);
        EXPECT_THAT(Create({}), ElementsAre(StartsWith("Error: firmware version to low"))) << version;
    }
    for (const char* version : {"1.2.1", "1.10.0", "2.0"}) {
        SetVersion(version);
        EXPECT_THAT(Create({}), IsEmpty()) << version << " goes on to the PIN prompt";
        EXPECT_EQ(manager.user.textQuestion.message, "Administrator PIN");
    }
    manager.user.profiles.clear();
}

TEST_F(BlankPlusID, ReportsACardErrorInTheVersionQuery) {
    // Matches on the first two bytes, CLA 00 and INS CB, and lasts until ClearFaults, so that a
    // repeated query fails too.
    card->InjectOn("00cb", sim::fault::Status(0x6f00), sim::Card::kForever);
    EXPECT_THAT(Create({}), ElementsAre(StartsWith("Error: ")));
    card->ClearFaults();
    manager.user.profiles.clear();
}

TEST_F(BlankPlusID, SendsNothingAfterCancelAndStopsAtAWrongAdministratorPin) {
    const sim::Bytes before = card->Snapshot();
    EXPECT_THAT(Create({}), IsEmpty());
    // The short prefix matches VERIFY for whichever PIN, so the cancelled prompt sent none at all.
    EXPECT_EQ(card->CountCommands("0020"), 0u);
    EXPECT_EQ(manager.user.textQuestion.caption, "Create Token Profile");
    EXPECT_TRUE(manager.user.textQuestion.masked);

    EXPECT_THAT(Create({"87654321"}), ElementsAre("Error: PIN required"));
    // The dialog was never shown: the administrator's PIN is checked before the user fills in a
    // profile.
    EXPECT_THAT(manager.user.profileRows, IsEmpty());
    manager.user.profiles.clear();
    // Asked through a new session, so the answer comes from the card and not from the manager's
    // tree.
    EXPECT_EQ(test::OpenCardOS<tul::PlusID60OS>()->GetTokenProfileType(), tul::TokenProfileType::Unknown);
    EXPECT_TRUE(card->Snapshot() != before) << "the PIN's counter";
}

// The administrator's logout, 80220100, differs only in its last byte from the user's, 80220101,
// so the fault leaves the latter alone.
TEST_F(BlankPlusID, ReportsAFinishedInstallationAsDoneThoughTheAdministratorLogoutFails) {
    // Told of a failure, the user would erase the new profile and install it again.
    card->InjectOn("80220100", sim::fault::Status(0x6f00), sim::Card::kForever);
    EXPECT_THAT(Create({"12345678"}), IsEmpty());
    // The fault would otherwise last into the session opened below to read the profile type.
    card->ClearFaults();
    EXPECT_EQ(manager.Tree().GetSelectedObject()->GetToken()->GetProfileName(), "Privaris PlusID");
    EXPECT_EQ(test::OpenCardOS<tul::PlusID60OS>()->GetTokenProfileType(), tul::TokenProfileType::Corporate);
}

TEST_F(BlankPlusID, OffersBothProfilesAndTheHardwareSerialNumber) {
    // Filled in by hand instead of through Create, since this dialog needs more than a label.
    manager.user.texts = {"12345678"};
    manager.user.profiles = {[](ProfileEntries& entries) {
        EXPECT_TRUE(entries.IsChecked(ProfileField::UseHardwareSerial));
        // The hardware serial number is checked by default and has to be switched off for the
        // typed one to be used, which the Serial Number row then confirms.
        entries.Set(ProfileField::Profile, kPkcs15Profile).Check(ProfileField::UseHardwareSerial, false);
        entries.Set(ProfileField::SerialNumber, "ser-42").Set(ProfileField::Label, "Mine");
    }};
    EXPECT_THAT(manager.Run(Command::CreateTokenProfile), IsEmpty());
    EXPECT_EQ(manager.Params().at("Serial Number"), "ser-42");
    EXPECT_EQ(manager.Tree().GetSelectedObject()->GetToken()->GetProfileName(), "PKCS15PlusID60Token");
    // Guards front, which is undefined on an empty list.
    ASSERT_FALSE(manager.user.profileRows.empty());
    EXPECT_EQ(manager.user.profileRows.front().choices, (std::vector<std::string>{kCorporateProfile, kPkcs15Profile}));

    // An erasure asks for the PIN in a box of its own, and a cancelled dialog leaves the device without a profile.
    manager.user.texts = {"12345678"};
    // On a device with a profile the same command erases first. Only a PIN is queued this time, so
    // the dialog that follows the erasure finds no answer and counts as cancelled.
    EXPECT_THAT(manager.Run(Command::CreateTokenProfile), IsEmpty());
    EXPECT_EQ(manager.user.textQuestion.caption, "Erase profile");
    EXPECT_THAT(manager.Outline(), ElementsAre(kTokenNotPresent));
    EXPECT_EQ(test::OpenCardOS<tul::PlusID60OS>()->GetTokenProfileType(), tul::TokenProfileType::Unknown);
}

TEST_F(BlankPlusID, KeepsTheUserPinThatTheDeviceHasWhateverSerialNumberIsTyped) {
    // The serial number names the token; the user's PIN stays the one that the device was given.
    for (const char* profile : {kCorporateProfile, kPkcs15Profile}) {
        SCOPED_TRACE(profile);
        manager.user.texts = {"12345678"};
        // Capturing by reference is fine because the callback runs inside the Run below, while the
        // loop variable still exists.
        manager.user.profiles = {[&](ProfileEntries& entries) {
            entries.Set(ProfileField::Profile, profile).Check(ProfileField::UseHardwareSerial, false);
            entries.Set(ProfileField::SerialNumber, "654321").Set(ProfileField::Label, "Mine");
        }};
        card->ForgetCommands();
        EXPECT_THAT(manager.Run(Command::CreateTokenProfile), IsEmpty());
        // INS 24 is CHANGE REFERENCE DATA. None may be sent, or a serial number that looks like a
        // PIN, such as 654321, could have become the user's PIN.
        EXPECT_EQ(card->CountCommands("00240101"), 0u);
        // Erased again for the next profile.
        manager.user.texts = {"12345678"};
        EXPECT_THAT(manager.Run(Command::CreateTokenProfile), IsEmpty());
        // Ends the test if the erasure failed, as the next round would then erase instead of
        // installing on a blank device.
        ASSERT_EQ(test::OpenCardOS<tul::PlusID60OS>()->GetTokenProfileType(), tul::TokenProfileType::Unknown);
    }
}

}  // namespace
}  // namespace manager
