// CreateProfile, C_InitToken and EraseProfile on the blank ABACOS, TimeCOS, Feitian and plusID cards, EraseProfile on
// StarCOS and plusID cards without a profile, CreateProfile or EraseProfile on cards of these and other families that
// answer their profile probe with an error, and C_InitToken on personalised cards that fail while they are recognised.

#include "lib/cards/status_words.h"
#include "lib/core/conversions.h"
#include "lib/os/plusid/plusid60_os.h"
#include "lib/tokens/timecos/timecos_p15_token.h"
#include "pkcs11/front/include/kelvarin/qvp11.h"
#include "sim/acos/acos_card.h"
#include "sim/core/fault.h"
#include "sim/feitian/feitian.h"
#include "sim/plusid/plusid_card.h"
#include "tests/pkcs11/module_fixture.h"
#include "tests/support/card_faults.h"

namespace test {
namespace {

using tul::Blob;

constexpr std::string_view kLabel = "Made here                       ";
constexpr std::string_view kDefaultUserPin = "47385926";

struct Blank {
    const char* name;
    const char* kind;
    const char* profile;
    /// What CreateProfile takes as the card PIN, and EraseProfile then.
    Blob cardPin;
    /// What CreateProfile takes as the user PIN.
    std::string_view newUserPin = kUserPin;
    /// The PIN with which the user logs in afterwards.
    std::string_view userPin = newUserPin;
    /// What the card gets as the SO PIN's record, with the five tries that CreateProfile gives it.
    std::string_view soPinRecord = "";
};

class NativeInstaller : public ModuleTest {
protected:
    NativeInstaller() { sandbox.Set("FEITIAN_INITIALISATION_BLOCK", std::string(sim::feitian::kInitialisationBlock)); }

    static CK_RV Create(const char* profile, const Blob& cardPin, std::string_view userPin = kUserPin,
                        std::string_view soPin = kSoPin) {
        return CreateProfile(kSlot, profile, Input(""), 0, Input(cardPin), cardPin.size(), Input(soPin), soPin.size(),
                             Input(userPin), userPin.size(), Input(kLabel), 3);
    }
    static CK_RV InitToken() { return C_InitToken(kSlot, Input(kSoPin), kSoPin.size(), Input(kLabel)); }
    static CK_RV Erase(const Blob& cardPin) { return EraseProfile(kSlot, Input(cardPin), cardPin.size()); }
    /// A plusID device is then always shown its user's finger.
    sim::Card& StartWithFinger(const char* kind) {
        sim::Card& card = Start(kind);
        if (auto* plusId = dynamic_cast<sim::plusid::PlusIdCard*>(&card)) {
            plusId->Os().PresentEveryFinger(sim::plusid::Fingerprint::Match);
        }
        return card;
    }
    static CK_RV TryLogin(std::string_view pin) {
        const Pkcs11Session session(Module());
        return ResultOf([&] { session.Login(pin); });
    }
};

class BlankCard : public NativeInstaller, public testing::WithParamInterface<Blank> {};

TEST_P(BlankCard, GetsOurProfileFromCreateProfileAndCanBeErasedAgain) {
    const Blank& blank = GetParam();
    sim::Card& card = StartWithFinger(blank.kind);
    ASSERT_EQ(Create(blank.profile, blank.cardPin, blank.newUserPin), CKR_OK);
    if (!blank.soPinRecord.empty()) {
        EXPECT_TRUE(std::ranges::any_of(card.Commands(),
                                        [&](const auto& c) { return c.find(blank.soPinRecord) != std::string::npos; }));
    }
    // ABACOS cards keep a zero byte after it.
    EXPECT_THAT(Unpadded(TokenInfo().label), testing::StartsWith("Made here"));
    EXPECT_EQ(TryLogin(blank.userPin), CKR_OK);

    if (std::string_view(blank.kind) == "abacos-blank") {
        EXPECT_EQ(Create(blank.profile, blank.cardPin), CKR_FUNCTION_NOT_SUPPORTED);
        EXPECT_EQ(Erase(blank.cardPin), CKR_FUNCTION_NOT_SUPPORTED);
        return;
    }
    ASSERT_EQ(Erase(blank.cardPin), CKR_OK);
    CK_TOKEN_INFO info;
    EXPECT_EQ(C_GetTokenInfo(kSlot, &info), CKR_OK);
    EXPECT_EQ(info.flags & CKF_TOKEN_INITIALIZED, 0u);
}

const Blank kBlanks[] = {
    {.name = "ABACOS", .kind = "abacos-blank", .profile = "PKCS15", .cardPin = Blob("13572468")},
    {.name = "TimeCOS",
     .kind = "timecos-blank",
     .profile = "PKCS15",
     .cardPin = tul::TimeCOSUnblockKey(),
     .soPinRecord = "fbf0f00155"},
    {.name = "Feitian",
     .kind = "feitian-blank",
     .profile = "PKCS15",
     .cardPin = Blob("card pin"),
     .newUserPin = kFeitianUserPin,
     .userPin = kFeitianUserPin,
     .soPinRecord = "06021011101000ff0155"},
    // The device keeps its PINs, and the finger alone logs in afterwards.
    {.name = "PlusId", .kind = "plusid-blank", .profile = "CORPORATE", .cardPin = Blob(kSoPin), .userPin = ""},
};

INSTANTIATE_TEST_SUITE_P(, BlankCard, testing::ValuesIn(kBlanks), [](const auto& info) { return info.param.name; });

TEST_F(NativeInstaller, InitTokenPersonalisesABlankABACOSCardWithTheDefaultUserPin) {
    Start("abacos-blank");
    ASSERT_EQ(InitToken(), CKR_OK);
    EXPECT_EQ(TryLogin(kDefaultUserPin), CKR_OK);
}

TEST_F(NativeInstaller, InitTokenGivesABlankPlusIdTheZrProfileInTwoFactorMode) {
    auto& card = static_cast<sim::plusid::PlusIdCard&>(Start("plusid-blank"));
    card.Os().PresentEveryFinger(sim::plusid::Fingerprint::Match);
    ASSERT_EQ(InitToken(), CKR_OK);
    EXPECT_EQ(card.Os().FactorMode(), 2);
    EXPECT_NE(TokenInfo().flags & CKF_PROTECTED_AUTHENTICATION_PATH, 0u);
    EXPECT_EQ(TryLogin(""), CKR_OK);
}

// The token takes the lengths of the PIN objects that the installer writes, 8 to 12, and so does the manager's login.
TEST_F(NativeInstaller, RefusesAFeitianPinThatItsPinObjectsDoNotTakeBeforeAnyCommand) {
    sim::Card& card = Start("feitian-blank");
    const auto before = card.Snapshot();
    const std::pair<std::string_view, std::string_view> kRefused[] = {
        {"123456", kSoPin}, {"1234567", kSoPin}, {kFeitianUserPin, "1234567"}};
    for (const auto& [userPin, soPin] : kRefused) {
        SCOPED_TRACE(std::string(userPin) + " " + std::string(soPin));
        card.ForgetCommands();
        EXPECT_EQ(Create("PKCS15", Blob("card pin"), userPin, soPin), CKR_FUNCTION_FAILED);
        EXPECT_EQ(card.CountCommands(), 0u);
    }
    EXPECT_EQ(card.Snapshot(), before);
}

TEST_F(NativeInstaller, InitTokenLeavesABlankTimeCOSCardAlone) {
    sim::Card& card = Start("timecos-blank");
    const auto before = card.Snapshot();
    EXPECT_EQ(InitToken(), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(card.Snapshot(), before);
    // Its erasure authenticates first, profile or none.
    EXPECT_EQ(Erase(Blob("wrong key")), CKR_FUNCTION_FAILED);
}

TEST_F(NativeInstaller, LogsTheAdministratorOutOfAPlusIdAlsoWhenTheLoginFails) {
    sim::Card& card = Start("plusid-blank");
    EXPECT_EQ(C_InitToken(kSlot, Input("wrong pin"), 9, Input(kLabel)), CKR_FUNCTION_FAILED);
    EXPECT_EQ(card.CountCommands("80220100"), 1u);
}

// Nothing is installed then, and the caller must not take the card for personalised.
TEST_F(NativeInstaller, RefusesAnyKindButTheCorporateOnAPlusIdAndLeavesItAlone) {
    sandbox.Set("PROFILE", "PKCS15");
    sim::Card& card = Start("plusid-blank");
    const auto before = card.Snapshot();
    EXPECT_EQ(Create("PKCS15", Blob(kSoPin)), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(InitToken(), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(card.Snapshot(), before);
}

/// A personalised card whose answer to the profile probe is an error, and what is then asked of it.
struct ErringProbe {
    const char* name;
    const char* kind;
    /// The beginning of the probe's selection.
    const char* probe;
    Blob cardPin;
    /// EraseProfile with the card PIN, or else CreateProfile with another, which an installation would spend tries of.
    bool erase;
    /// A card that holds its profile from the start, for a family whose profile the module does not install.
    bool personalised = false;
    /// The user PIN of the profile, which still logs in afterwards.
    std::string_view userPin = kUserPin;
    const char* profile = "PKCS15";
};

class ErringCard : public NativeInstaller, public testing::WithParamInterface<ErringProbe> {};

// Such a card may hold a profile: it is neither taken for a blank one nor for one whose erasure has nothing to do.
TEST_P(ErringCard, KeepsItsProfileAndTheCallerHearsOfTheFailure) {
    const ErringProbe& row = GetParam();
    sim::Card& card = StartWithFinger(row.kind);
    if (!row.personalised) {
        ASSERT_EQ(Create(row.profile, row.cardPin, row.userPin), CKR_OK);
    }
    const auto before = card.Snapshot();
    card.InjectOn(row.probe, sim::fault::Status(tul::sw::NoDiagnosis), 2);
    card.ForgetCommands();
    EXPECT_EQ(row.erase ? Erase(row.cardPin) : Create(row.profile, Blob("24681357"), row.userPin), CKR_FUNCTION_FAILED);
    EXPECT_EQ(card.Snapshot(), before);
    card.ClearFaults();
    EXPECT_EQ(TryLogin(row.userPin), CKR_OK);
    if (!row.erase) return;
    // Once the card answers again, the erasure goes ahead.
    EXPECT_EQ(Erase(row.cardPin), CKR_OK);
    EXPECT_NE(card.Snapshot(), before);
}

const ErringProbe kErringProbes[] = {
    {.name = "ABACOSCreateProfile",
     .kind = "abacos-blank",
     .probe = "00a4040c",
     .cardPin = Blob("13572468"),
     .erase = false},
    {.name = "FeitianEraseProfile",
     .kind = "feitian-blank",
     .probe = "00a40400",
     .cardPin = Blob("card pin"),
     .erase = true,
     .userPin = kFeitianUserPin},
    {.name = "Starcos30EraseProfile",
     .kind = "starcos3-blank",
     .probe = "00a4040c",
     .cardPin = Blob("87654321"),
     .erase = true},
    {.name = "Starcos20EraseProfile",
     .kind = "starcos2-zr",
     .probe = "00a4040c",
     .cardPin = Blob("87654321"),
     .erase = true,
     .personalised = true},
    // The zr application is missing, and the PKCS#15 application answers with an error.
    {.name = "Starcos30Pkcs15EraseProfile",
     .kind = "starcos3-blank",
     .probe = "00a4040c0ca000000063504b43532d3135",
     .cardPin = Blob("87654321"),
     .erase = true},
    {.name = "AcosCreateProfile",
     .kind = "blank-acos",
     .probe = "00a40400",
     .cardPin = tul::hex2blob(sim::acos::kTransportPin),
     .erase = false,
     .userPin = kDefaultUserPin,
     .profile = "CORPORATE"},
    {.name = "JavaEraseProfile",
     .kind = "blank-java",
     .probe = "00a4040008d276000098",
     .cardPin = Blob("card pin"),
     .erase = true},
    {.name = "PlusIdEraseProfile",
     .kind = "plusid-blank",
     .probe = "00a4010c",
     .cardPin = Blob(kSoPin),
     .erase = true,
     .userPin = "",
     .profile = "CORPORATE"},
    // DF 2000 is missing, and DF 5015 answers with an error.
    {.name = "PlusIdPkcs15EraseProfile",
     .kind = "plusid-pkcs15",
     .probe = "00a4010c025015",
     .cardPin = Blob(kSoPin),
     .erase = true,
     .personalised = true},
};

INSTANTIATE_TEST_SUITE_P(, ErringCard, testing::ValuesIn(kErringProbes),
                         [](const auto& info) { return info.param.name; });

// A Gemalto CNS applet is no profile of ours to erase, but an erasure that cannot tell what the card holds says so.
TEST_F(NativeInstaller, ReportsTheErrorOfAGemaltoCnsCardThatAnswersItsProfileProbeWithOne) {
    sim::Card& card = Start("gemalto-cns");
    const auto before = card.Snapshot();
    card.InjectOn("00a404", sim::fault::Status(tul::sw::NoDiagnosis));
    EXPECT_EQ(Erase(Blob(kSoPin)), CKR_FUNCTION_FAILED);
    EXPECT_EQ(card.Snapshot(), before);
}

// The same where the applet answers, but its record directory's select fails.
TEST_F(NativeInstaller, ReportsTheErrorOfAGemaltoCnsCardThatAnswersTheSelectOfItsRecordDirectoryWithOne) {
    sim::Card& card = Start("gemalto-cns");
    const auto before = card.Snapshot();
    card.InjectOn("00a40000021400", sim::fault::Status(tul::sw::NoDiagnosis));
    EXPECT_EQ(Erase(Blob(kSoPin)), CKR_FUNCTION_FAILED);
    EXPECT_EQ(card.Snapshot(), before);
}

/// A card that holds no profile, and the PIN that would erase one.
struct ProfileLess {
    const char* name;
    const char* kind;
    Blob cardPin;
};

class CardWithoutProfile : public NativeInstaller, public testing::WithParamInterface<ProfileLess> {};

// Its erasure has nothing to do: the probe's selections are all that the card sees, and no PIN is tried.
TEST_P(CardWithoutProfile, IsLeftAsItIsByEraseProfile) {
    const ProfileLess& row = GetParam();
    sim::Card& card = Start(row.kind);
    const auto before = card.Snapshot();
    card.ForgetCommands();
    EXPECT_EQ(Erase(row.cardPin), CKR_OK);
    EXPECT_EQ(card.Snapshot(), before);
    EXPECT_GT(card.CountCommands(), 0u);
    EXPECT_EQ(card.CountCommands("00a4"), card.CountCommands());
}

const ProfileLess kProfileLess[] = {
    {.name = "Starcos30", .kind = "starcos3-blank", .cardPin = Blob("87654321")},
    {.name = "Starcos20", .kind = "starcos2-blank", .cardPin = Blob("87654321")},
    {.name = "PlusId", .kind = "plusid-blank", .cardPin = Blob(kSoPin)},
};

INSTANTIATE_TEST_SUITE_P(, CardWithoutProfile, testing::ValuesIn(kProfileLess),
                         [](const auto& info) { return info.param.name; });

/// A personalised card of a family that the module installs, and the answers with which it fails while it is
/// recognised.
struct ErringRecognition {
    const char* name;
    const char* kind;
    sim::Fault (*fault)();
    /// The kind of profile that C_InitToken installs, where it is not the corporate one.
    const char* profileSetting = nullptr;
    /// The commands that fail, where not every one: these fail on through the installer's own look at the card.
    const char* failing = "";
    /// What C_InitToken answers: a card that fails while it is recognised is told of; one whose answers make no sense
    /// is refused as a card that C_InitToken can't install over.
    CK_RV refusal = CKR_DEVICE_ERROR;
};

sim::Fault CardError() {
    return sim::fault::Status(tul::sw::NoDiagnosis);
}

class CardErringWhileRecognised : public NativeInstaller, public testing::WithParamInterface<ErringRecognition> {};

// Failing once does not make a personalised card an unknown one: C_InitToken must not install over its profile.
TEST_P(CardErringWhileRecognised, KeepsItsProfileThroughInitToken) {
    const ErringRecognition& row = GetParam();
    if (row.profileSetting) sandbox.Set("PROFILE", row.profileSetting);
    sim::Card& card = StartWithFinger(row.kind);
    // A plusID device's memory counters are refreshed when they are read.
    ASSERT_EQ(TryLogin(userPin), CKR_OK);
    C_Finalize(nullptr);
    // Some cards keep their selection with the rest until they are reset. The card is reset only while the module is
    // finalised, so that no card monitor looks at it meanwhile.
    const auto kept = [&card] {
        card.Reset();
        return card.Snapshot();
    };
    const auto before = kept();
    RequireOk(C_Initialize(nullptr));
    // The commands of one attempt at recognising the card while it answers every command so: the first attempts
    // leave the card marked unknown, and the next one is then made only once.
    card.InjectOn(row.failing, row.fault(), sim::Card::kForever);
    CK_TOKEN_INFO info;
    C_GetTokenInfo(kSlot, &info);
    card.ForgetCommands();
    C_GetTokenInfo(kSlot, &info);
    const size_t attempt = card.CountCommands();
    ASSERT_GT(attempt, 0u);
    card.ClearFaults();

    // The card fails through the recognition of C_InitToken, and works again when the installer comes.
    card.ForgetCommands();
    card.InjectOn(row.failing, row.fault(), *row.failing ? sim::Card::kForever : attempt);
    EXPECT_EQ(InitToken(), row.refusal);
    card.ClearFaults();
    // Refused before any PIN: a right one would leave no trace in the card's state.
    const std::string pin = tul::blob2hex(Blob(kSoPin));
    EXPECT_TRUE(std::ranges::none_of(card.Commands(), [&](const auto& c) { return c.find(pin) != std::string::npos; }));
    C_Finalize(nullptr);
    EXPECT_EQ(kept(), before);
    RequireOk(C_Initialize(nullptr));
    EXPECT_EQ(TryLogin(userPin), CKR_OK);
}

const ErringRecognition kErringRecognitions[] = {
    {"CardOSM4", "cardos-m4-zr", CardError},
    {"CardOSM4Garbled", "cardos-m4-zr", sim::fault::Garble, nullptr, "", CKR_FUNCTION_FAILED},
    {"CardOSM4Gdo", "gdo", CardError},
    // The GDO token does not load without the card's serial number: a card that fails to give it is told of.
    {"CardOSM4GdoWithoutSerialNumber", "gdo", CardError, nullptr, "00ca0181", CKR_DEVICE_ERROR},
    {"CardOSV4", "cardos-v4-zr", CardError},
    {"CardOSV4Garbled", "cardos-v4-zr", sim::fault::Garble, nullptr, "", CKR_FUNCTION_FAILED},
    {"CardOSV4HiPath", "cardos-v4-hipath", CardError},
    {"CardOSV4Cns", "cardos-v4-cns", CardError},
    {"CardOSV4Klvd", "klvd", CardError},
    {"Acos", "acos-zr", CardError},
    {"AcosGarbled", "acos-zr", sim::fault::Garble, nullptr, "", CKR_FUNCTION_FAILED},
    {"AcosEcc", "acos-zr-ecc", CardError},
    {"AcosWithEccKind", "acos-zr", CardError, "ACOS RSA and ECC"},
    {"AcosKlvdWithEccKind", "acos-klvd", CardError, "ACOS RSA and ECC"},
    {"AcosKlvd", "acos-klvd", CardError},
    {"AcosEdu", "acos-edu", CardError},
    {"AcosTrustSign", "acos-trustsign", CardError},
    // The layout's directory answers with an error, which is not a missing one.
    {"AcosEduErringDirectory", "acos-edu", CardError, nullptr, "00a4000002dfa3"},
    {"AcosTrustSignErringDirectory", "acos-trustsign", CardError, nullptr, "00a4000002df70"},
    {"ABACOS", "abacos", CardError},
    {"ABACOSGarbled", "abacos", sim::fault::Garble, nullptr, "", CKR_FUNCTION_FAILED},
    {"PlusId", "plusid", CardError},
    {"PlusIdGarbled", "plusid", sim::fault::Garble, nullptr, "", CKR_FUNCTION_FAILED},
    {"PlusIdPKCS15", "plusid-pkcs15", CardError},
    // The token's reading, not its recognition, meets the failure.
    {"PlusIdErringDirectory", "plusid", CardError, nullptr, "00a4010c022000", CKR_DEVICE_ERROR},
    // C_InitToken has no installer for these: one whose answers make no sense is refused so.
    {"Feitian", "feitian-pkcs15", CardError},
    {"FeitianGarbled", "feitian-pkcs15", sim::fault::Garble, nullptr, "", CKR_FUNCTION_NOT_SUPPORTED},
    {"TimeCOS", "timecos-pkcs15", CardError},
    {"TimeCOSGarbled", "timecos-pkcs15", sim::fault::Garble, nullptr, "", CKR_FUNCTION_NOT_SUPPORTED},
    {"Starcos30", "starcos3-zr", CardError},
    {"Starcos30Garbled", "starcos3-zr", sim::fault::Garble, nullptr, "", CKR_FUNCTION_FAILED},
    {"Starcos30PKCS15", "starcos3", CardError},
    // The Java card installer puts no profile of ours beside another applet's, which a reset refuses or erases first.
    {"JavaIAS", "ias", CardError},
    {"JavaAet", "java-aet", CardError},
    {"JavaAetRecords", "java-aet-records", CardError},
    // Nor beside our own, which only a reset of the recognised token erases; nor on a card whose probe fails.
    {"JavaZr", "zr", CardError},
    {"JavaPKCS15", "pkcs15", CardError},
    {"JavaZrErringApplet", "zr", CardError, nullptr, "00a4040008d276000098000000"},
    // C_InitToken has no installer for these either.
    {"Piv", "piv", CardError},
    {"Starcos20", "starcos2-zr", CardError},
    {"Starcos20Aet", "starcos2-aet", CardError},
    // A failing memory is no missing file either.
    {"CardOSV4MemoryFailure", "cardos-v4-zr", [] { return sim::fault::Status(tul::sw::MemoryFailure); }},
    {"Starcos30PKCS15MemoryFailure", "starcos3", [] { return sim::fault::Status(tul::sw::MemoryFailure); }},
    // The installer, which would delete the MF, refuses the AET layout as a reset does.
    {"Starcos30Aet", "starcos3-aet", CardError},
};

INSTANTIATE_TEST_SUITE_P(, CardErringWhileRecognised, testing::ValuesIn(kErringRecognitions),
                         [](const auto& info) { return info.param.name; });

class PersonalisedPlusId : public NativeInstaller, public testing::WithParamInterface<const char*> {};

// Only C_InitToken refuses a device that holds a profile: CreateProfile erases it and installs ours.
TEST_P(PersonalisedPlusId, GetsOurProfileFromCreateProfile) {
    StartWithFinger(GetParam());
    ASSERT_EQ(Create("CORPORATE", Blob(kSoPin)), CKR_OK);
    EXPECT_EQ(TokenInfo().flags & CKF_PROTECTED_AUTHENTICATION_PATH, CKF_PROTECTED_AUTHENTICATION_PATH);
    EXPECT_EQ(TryLogin(""), CKR_OK);
}

// A device that fails while CreateProfile erases its profile may hold it still: the call fails before the installation
// puts a second profile beside it. The device holds its own profile, ours after a success, or none after a failure.
TEST_P(PersonalisedPlusId, InstallsNoProfileBesideOneThatItFailedToErase) {
    sim::Card& card = StartWithFinger(GetParam());
    auto& files = static_cast<sim::plusid::PlusIdCard&>(card).Os().Files();
    const auto holds = [&](uint16_t profile) { return files.Find({profile}) != nullptr; };
    const auto profiles = [&] {
        return int{holds(tul::PlusID60OS::kZrProfileDF)} + int{holds(tul::PlusID60OS::kPKCS15DF)};
    };
    ASSERT_EQ(profiles(), 1);
    const sim::Bytes issued = card.Snapshot();
    card.ForgetCommands();
    ASSERT_EQ(Create("CORPORATE", Blob(kSoPin)), CKR_OK);
    const size_t commands = card.Commands().size();
    for (const Failure& failure : Failures()) {
        for (size_t command = 0; command < commands && !HasFailure(); ++command) {
            SCOPED_TRACE(std::string(failure.name) + " at command " + std::to_string(command));
            card.Restore(issued);
            reader.Reinsert();
            card.InjectAfter(command, failure.Fault());
            const CK_RV result = Create("CORPORATE", Blob(kSoPin));
            card.ClearFaults();
            EXPECT_LE(profiles(), 1) << "CreateProfile answered " << result;
            if (result == CKR_OK) {
                EXPECT_TRUE(holds(tul::PlusID60OS::kZrProfileDF)) << "ours is not there";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, PersonalisedPlusId, testing::Values("plusid", "plusid-pkcs15"), [](const auto& info) {
    return std::string(info.param) == "plusid" ? std::string("Zr") : std::string("PKCS15");
});

// Only C_InitToken refuses a card that holds a layout: CreateProfile puts our profile beside one that is not ours.
TEST_F(NativeInstaller, CreateProfileGivesAnAcosTrustSignCardOurProfileBesideItsOwn) {
    sim::Card& card = Start("acos-trustsign");
    card.ForgetCommands();
    EXPECT_EQ(Create("CORPORATE", tul::hex2blob(sim::acos::kTransportPin)), CKR_OK);
    // The end of the main application's DF.
    EXPECT_EQ(card.CountCommands("80e00200022000"), 1u);
}

}  // namespace
}  // namespace test
