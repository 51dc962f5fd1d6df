// The life of a profile that the manager creates, on each family that personalises its cards with a dialog of its
// own: create it, log in, generate a key, self-sign its certificate, and create another in its place.

#include <fstream>
#include <set>

#include "lib/cards/status_words.h"
#include "lib/core/conversions.h"
#include "lib/os/cardos/cardos_m4.h"
#include "lib/tokens/timecos/timecos_p15_token.h"
#include "manager/families/acos/token.h"
#include "manager/families/cardos/token.h"
#include "platform/settings.h"
#include "sim/acos/acos_card.h"
#include "sim/cardos/cardos_card.h"
#include "sim/cardos/gdo.h"
#include "sim/feitian/feitian.h"
#include "sim/plusid/plusid_card.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/manager/families/token_bench.h"
#include "tests/support/personalisation.h"

namespace manager {
namespace {

using test::Messages;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

constexpr char kAbacosCardPin[] = "1357924680";
constexpr char kStarcosCardPin[] = "87654321";
constexpr char kAdministratorPin[] = "12345678";
constexpr char kCardOSCardPin[] = "0123456789";
/// The user PIN that an ACOS profile is given where the setting names none.
constexpr char kAcosUserPin[] = "47385926";
constexpr char kCnsKey[] = "00112233445566778899aabbccddeeff";

void WriteSetting(std::string_view name, std::string_view value) {
    ASSERT_TRUE(platform::Settings::Get().Write(platform::Scope::Machine, platform::kProductKey, name, value));
}

struct Family {
    const char* name;
    const char* kind;
    /// The profile's name in the GUI token.
    const char* profileName;
    /// What the user types into the dialog, besides the label.
    std::vector<std::pair<ProfileField, std::string>> entries;
    /// The card PIN or the administrator PIN that a prompt asks for a card without a profile, and for one with.
    std::deque<std::string> blankCardSecrets;
    std::deque<std::string> erasingSecrets;
    std::string userPin;
    /// The beginning of the text of a private key's item.
    const char* privateKey = "private";
    /// Makes the card ready, and its profile erasable.
    std::function<void(test::TokenBench&)> prepare = [](test::TokenBench&) {};
    std::function<void(test::TokenBench&)> beforeRecreating = [](test::TokenBench&) {};
    /// The user PIN's and the SO PIN's tries on the new card, before anyone logs in, where the row asks for them.
    std::function<std::pair<int32_t, int32_t>(sim::Card&)> tries = nullptr;
    std::pair<int32_t, int32_t> usualTries = {};
    /// The serial number in the new token's TokenInfo, where the family gives every profile the same.
    std::string serialNumber;
    /// A card whose token Create Token Profile does not take back: a pulled installation leaves it blank, or one that
    /// Create Token Profile finishes where the pull left it, or the whole token, on which it is refused or not offered.
    bool erasable = true;
    /// Where the installation finishes one profile and then adds to it: the profile of the first part, whole, which a
    /// pull between the two leaves.
    const char* firstPart = nullptr;
    /// The user PIN of the profile that the card holds before, if any: Create Token Profile erases it first.
    std::string formerUserPin;
    /// Where a pull before the installer has made the token information anew leaves the applet's label and no serial
    /// number. No order closes that on the PKCS#15 applet: the command that makes the application's DF, by which the
    /// card holds the profile, makes EF 5032 too, at the size of the applet's content, and ours goes in only by
    /// deleting the file and making it anew under its fixed id; nor does a missing serial number tell a cut
    /// installation, since the installer writes none where the card gives none (docs/pulled-cards.md).
    bool mayLoseItsLabel = false;
};

std::pair<int32_t, int32_t> TriesThatTheTokenTells(sim::Card& /*card*/) {
    const std::unique_ptr<tul::IToken> token = test::OpenAnyToken();
    return {token->GetUserPinRetries(), token->GetSOPinRetries()};
}

/// Those that an empty VERIFY of each PIN of the application answers.
std::pair<int32_t, int32_t> TriesOfTimeCOSPins(sim::Card& card) {
    const auto tries = [&](const char* pin) {
        test::Send(card, "00a404000ca000000063504b43532d3135");
        const std::string answer = test::Send(card, std::string("002000") + pin);
        return answer.starts_with("63c") ? std::stoi(answer.substr(3), nullptr, 16) : -1;
    };
    return {tries("01"), tries("02")};
}

/// The user confirms a wrong SO PIN until none is left, which the Feitian token and the PKCS#15 applet ask before they
/// erase a card; no more often than a PIN has tries, so that a token without its SO PIN leaves the command disabled.
void BlockSOPin(test::TokenBench& bench) {
    constexpr int kMostTries = 15;
    for (int tries = 0; tries < kMostTries && !bench.manager.IsEnabled(Command::CreateTokenProfile); ++tries) {
        bench.manager.user.pinChanges = {{Blob("00000000"), Blob("11111111")}};
        bench.manager.Run(Command::ChangeSOPin);
    }
}

/// A three-factor device takes the user PIN after a matching finger.
void OfferFinger(test::TokenBench& bench) {
    static_cast<sim::plusid::PlusIdCard&>(*bench.card).Os().ScriptFingers({sim::plusid::Fingerprint::Match});
}

const std::vector<std::pair<ProfileField, std::string>> kFtPins = {
    {ProfileField::SOPin, "12345678"},
    {ProfileField::SOPinConfirm, "12345678"},
    {ProfileField::UserPin, "87654321"},
    {ProfileField::UserPinConfirm, "87654321"},
};

/// The dialog of a card that takes a card PIN, with that PIN and the usual PINs.
std::vector<std::pair<ProfileField, std::string>> CardPinEntries(const char* profile, const char* cardPin) {
    const std::string so(test::kSoPin), user(test::kUserPin);
    return {{ProfileField::Profile, profile},
            {ProfileField::CardPin, cardPin},
            {ProfileField::SOPin, so},
            {ProfileField::SOPinConfirm, so},
            {ProfileField::UserPin, user},
            {ProfileField::UserPinConfirm, user},
            {ProfileField::SerialNumber, "0123456789"}};
}

const Family kFamilies[] = {
    {.name = "ABACOS",
     .kind = "abacos-blank",
     .profileName = "PAVCARD ABACOS P15",
     .entries = {{ProfileField::CardPin, kAbacosCardPin},
                 {ProfileField::SOPin, "12345678"},
                 {ProfileField::SOPinConfirm, "12345678"},
                 {ProfileField::UserPin, "1234"},
                 {ProfileField::UserPinConfirm, "1234"}},
     .erasingSecrets = {kAbacosCardPin},
     .userPin = "1234"},
    {.name = "Feitian",
     .kind = "feitian-blank",
     .profileName = "Feitian P15",
     .entries = kFtPins,
     .userPin = "87654321",
     .prepare =
         [](test::TokenBench&) { WriteSetting("FEITIAN_INITIALISATION_BLOCK", sim::feitian::kInitialisationBlock); },
     .beforeRecreating = BlockSOPin,
     .tries = TriesThatTheTokenTells,
     .usualTries = {5, 3},
     .serialNumber = "694027"},
    {.name = "TimeCOS",
     .kind = "timecos-blank",
     .profileName = "TimeCOS P15",
     .entries = {{ProfileField::SOPin, "123456"},
                 {ProfileField::SOPinConfirm, "123456"},
                 {ProfileField::UserPin, "1234"},
                 {ProfileField::UserPinConfirm, "1234"}},
     .userPin = "1234",
     .prepare = [](test::TokenBench&) { WriteSetting("Watchdata_3DES", tul::blob2hex(tul::TimeCOSUnblockKey())); },
     .tries = TriesOfTimeCOSPins,
     .usualTries = {5, 3},
     .serialNumber = "694027"},
    {.name = "PlusIDZr",
     .kind = "plusid-blank",
     .profileName = "Privaris PlusID",
     .entries = {{ProfileField::Profile, kCorporateProfile}},
     .blankCardSecrets = {kAdministratorPin},
     .erasingSecrets = {kAdministratorPin},
     .userPin = "123456",
     .privateKey = "RSA private key"},
    {.name = "PlusIDPKCS15",
     .kind = "plusid-blank",
     .profileName = "PKCS15PlusID60Token",
     .entries = {{ProfileField::Profile, kPkcs15Profile}},
     .blankCardSecrets = {kAdministratorPin},
     .erasingSecrets = {kAdministratorPin},
     .userPin = "123456"},
};

/// The dialog of an ACOS card: the transport PIN opens it, and the user PIN is the usual default.
std::vector<std::pair<ProfileField, std::string>> AcosEntries(const char* profile) {
    const std::string so(test::kSoPin);
    return {{ProfileField::Profile, profile},
            {ProfileField::TransportPin, std::string(sim::acos::kTransportPin)},
            {ProfileField::SOPin, so},
            {ProfileField::SOPinConfirm, so},
            {ProfileField::SerialNumber, "0123456789"}};
}

/// A blank CardOS chip given one of its profiles, which its card PIN erases.
Family CardOSFamily(const char* name, const char* kind, const char* profile, const char* profileName,
                    const char* privateKey = "private") {
    return {.name = name,
            .kind = kind,
            .profileName = profileName,
            .entries = CardPinEntries(profile, kCardOSCardPin),
            .erasingSecrets = {kCardOSCardPin},
            .userPin = std::string(test::kUserPin),
            .privateKey = privateKey};
}

/// A blank ACOS card given one of its profiles, `firstPart` where it is made in two.
Family AcosFamily(const char* name, const char* profile, const char* firstPart = nullptr) {
    return {.name = name,
            .kind = "blank-acos",
            .profileName = ACzrToken::kProfileName,
            .entries = AcosEntries(profile),
            .userPin = kAcosUserPin,
            .privateKey = "RSA private key",
            .erasable = false,
            .firstPart = firstPart};
}

/// Those whose profile dialog offers more than one profile, or key sizes of their own: their profiles are made in their
/// own tests, and pulled here beside the others.
const Family kOtherFamilies[] = {
    {.name = "StarCOS30PKCS15",
     .kind = "starcos3-blank",
     .profileName = "PKCS15StarCOS30Token",
     .entries = CardPinEntries(kPkcs15Profile, kStarcosCardPin),
     .erasingSecrets = {kStarcosCardPin},
     .userPin = std::string(test::kUserPin)},
    {.name = "StarCOS30Zr",
     .kind = "starcos3-blank",
     .profileName = "StarCOS30ZrToken",
     .entries = CardPinEntries(kCorporateProfile, kStarcosCardPin),
     .erasingSecrets = {kStarcosCardPin},
     .userPin = std::string(test::kUserPin),
     .privateKey = "RSA private key"},
    {.name = "StarCOS20Zr",
     .kind = "starcos2-blank",
     .profileName = "StarCOS20ZrToken",
     .entries = CardPinEntries(kCorporateProfile, kStarcosCardPin),
     .erasingSecrets = {kStarcosCardPin},
     .userPin = std::string(test::kUserPin),
     .privateKey = "RSA private key"},
    // The CardOS chips' profiles, and ACOS.
    CardOSFamily("CardOSV4Zr", "cardos-v4", kCorporateProfile, "CardOSV4zrProfile", "RSA private key"),
    CardOSFamily("CardOSV4HiPath", "cardos-v4", kPkcs15Profile, "PKCS15HiPathToken"),
    CardOSFamily("CardOSV4Cns", "cardos-v4", kCnsProfile, "V4CNSProfile"),
    CardOSFamily("CardOSM4Zr", "cardos-m4", kCorporateProfile, "CardOSM4zrProfile", "RSA private key"),
    // The M4 EC chip's token offers no new profile: a card that a pull left as the token keeps it, whole.
    [] {
        Family family = CardOSFamily("CardOSM4ZrEC", "cardos-m4-ec", kCorporateProfile, CardOSM4ECToken::kProfileName,
                                     "RSA private key");
        family.erasable = false;
        return family;
    }(),
    AcosFamily("AcosZr", kCorporateProfile),
    AcosFamily("AcosZrEC", ACzrECCToken::kProfileKind, kCorporateProfile),
};

/// A Java card of this kind given the PKCS#15 profile, which the manager gives every Java card; Create Token Profile
/// erases whatever applet it holds first, and takes the PKCS#15 profile back only once its SO PIN is blocked.
Family JavaFamily(const char* name, const char* kind, std::string formerUserPin = {}) {
    return {.name = name,
            .kind = kind,
            .profileName = "PKCS15JCOPToken",
            .entries = {{ProfileField::UserName, "Jo Ann"},
                        {ProfileField::SOPin, "Officer0123456"},
                        {ProfileField::SOPinConfirm, "Officer0123456"},
                        {ProfileField::UserPin, "User42"},
                        {ProfileField::UserPinConfirm, "User42"}},
            .userPin = "User42",
            .beforeRecreating = BlockSOPin,
            .formerUserPin = std::move(formerUserPin),
            .mayLoseItsLabel = true};
}

/// The Java cards, each blank or with an applet of ours, and the CNS applet.
const Family kAppletFamilies[] = {
    JavaFamily("JavaPKCS15", "blank-java"),
    JavaFamily("InfineonPKCS15", "blank-infineon"),
    JavaFamily("JavaZr", "zr", std::string(test::kUserPin)),
    JavaFamily("JavaFinEID", "fineid", std::string(test::kUserPin)),
    {.name = "GemaltoCNS",
     .kind = "gemalto-cns-blank",
     .profileName = "Gemalto CNS Profile",
     .entries = {{ProfileField::Profile, kCnsProfile},
                 {ProfileField::CardKey, kCnsKey},
                 {ProfileField::SOPin, std::string(test::kSoPin)},
                 {ProfileField::SOPinConfirm, std::string(test::kSoPin)},
                 {ProfileField::UserPin, std::string(test::kUserPin)},
                 {ProfileField::UserPinConfirm, std::string(test::kUserPin)},
                 {ProfileField::SerialNumber, "0042"}},
     .erasingSecrets = {kCnsKey},
     .userPin = std::string(test::kUserPin)},
};

std::vector<Family> AllFamilies() {
    std::vector<Family> all(std::begin(kFamilies), std::end(kFamilies));
    all.insert(all.end(), std::begin(kOtherFamilies), std::end(kOtherFamilies));
    all.insert(all.end(), std::begin(kAppletFamilies), std::end(kAppletFamilies));
    return all;
}

void PrintTo(const Family& family, std::ostream* out) {
    *out << family.name;
}

struct Profiles : testing::TestWithParam<Family>, test::TokenBench {
    Profiles() : TokenBench(GetParam().kind) { GetParam().prepare(*this); }

    Messages Create(std::deque<std::string> secrets, const std::string& label) {
        Answer(std::move(secrets), label);
        return manager.Run(Command::CreateTokenProfile);
    }

    /// Selects the reader, and readies what the user answers to Create Token Profile: the row's profile, or `profile`.
    void Answer(std::deque<std::string> secrets, const std::string& label, const char* profile = nullptr) {
        manager.Select(test::SimulatedReader::kName);
        manager.user.texts = std::move(secrets);
        manager.user.profiles = {[label, profile](ProfileEntries& entries) {
            for (const auto& [field, text] : GetParam().entries) entries.Set(field, text);
            entries.Set(ProfileField::Label, label);
            if (profile) entries.Set(ProfileField::Profile, profile);
        }};
    }

    /// What the reader's item tells of its token, a line each: the label, the serial number, the PIN lengths and the
    /// like. Not the ATR, which the card may change with its profile and gives anew only when it is reset, nor the
    /// memory left, which is more on a plusID device whose PKCS#15 files a pull cut short after its token information
    /// (docs/pulled-cards.md).
    std::string TokenParams(bool withLabel = true) {
        manager.Select(test::SimulatedReader::kName);
        static const std::set<std::string, std::less<>> kLeftOut = {
            "ATR", "Historical Bytes", "Free Card Memory (in Bytes)", "File system capacity", "Largest possible file"};
        std::string lines;
        for (const auto& [name, value] : manager.Params()) {
            if (kLeftOut.contains(name) || (!withLabel && (name == "Label" || name == "Serial Number"))) continue;
            lines += name + ": " + value + "\n";
        }
        return lines;
    }

    Messages LogIn() { return LogIn(GetParam().userPin); }
    Messages LogIn(const std::string& pin) {
        if (GetParam().kind == std::string_view("plusid-blank")) OfferFinger(*this);
        return manager.Login(pin);
    }
};

TEST_P(Profiles, MakeATokenThatSelfSignsAndCreatingAgainLeavesNoOldObject) {
    EXPECT_THAT(Create(GetParam().blankCardSecrets, "First"), IsEmpty());
    EXPECT_EQ(manager.Tree().GetSelectedObject()->GetToken()->GetProfileName(), GetParam().profileName);
    EXPECT_EQ(manager.Params().at("Label"), "First");
    // Without settings of their own.
    if (GetParam().tries) {
        reader->ResetByAnotherHandle();  // The installation's logins end.
        EXPECT_EQ(GetParam().tries(*card), GetParam().usualTries);
    }
    if (!GetParam().serialNumber.empty()) {
        const std::unique_ptr<tul::IToken> token = test::OpenAnyToken();
        const auto* pkcs15 = dynamic_cast<const tul::PKCS15Token*>(token.get());
        ASSERT_TRUE(pkcs15 && pkcs15->GetTokenInfo());
        EXPECT_EQ(pkcs15->GetTokenInfo()->serialNumber, tul::Blob(GetParam().serialNumber));
    }
    EXPECT_THAT(LogIn(), IsEmpty());
    const Messages blank = manager.Outline();

    const std::string container = Generate("RSA", "2048");
    EXPECT_THAT(manager.user.keyTable,
                ElementsAre(testing::Field(&KeyAlgorithmChoice::parameters, ElementsAre("1024", "2048"))));
    const Blob certificate = SelfSign({container, GetParam().privateKey});
    EXPECT_EQ(test::OpenSslKey::FromCertificate(certificate).Number("n").size(), 256u);
    EXPECT_NE(manager.Outline(), blank);

    GetParam().beforeRecreating(*this);
    EXPECT_THAT(Create(GetParam().erasingSecrets, "Second"), IsEmpty());
    EXPECT_EQ(manager.Params().at("Label"), "Second");
    EXPECT_THAT(LogIn(), IsEmpty());
    EXPECT_EQ(manager.Outline(), blank);
}

// The card pulled at every command of its first profile, and read anew as the next session reads it: it shows as a
// blank card, on which the reader offers Create Token Profile, or as the whole token, which tells the label, serial
// number and PIN lengths given and whose user PIN logs in. Either way, Create Token Profile, given the secret that it
// asks for, makes the whole profile on it.
struct PulledProfiles : Profiles {};

TEST_P(PulledProfiles, LeaveABlankCardOrTheWholeTokenWhichTakesTheProfileAgain) {
    const sim::Bytes blank = card->Snapshot();
    // A card with a profile offers Create Token Profile once its token is open.
    if (!GetParam().formerUserPin.empty()) Reopen();
    Messages firstPart;
    std::vector<std::string> toldOfAProfile;
    if (GetParam().firstPart) {
        Answer(GetParam().blankCardSecrets, "First", GetParam().firstPart);
        ASSERT_THAT(manager.Run(Command::CreateTokenProfile), IsEmpty());
        toldOfAProfile.push_back(TokenParams());
        ASSERT_THAT(LogIn(), IsEmpty());
        firstPart = manager.Outline();
        card->Restore(blank);
        reader->Reinsert();
        manager.Select(test::SimulatedReader::kName);
        manager.Run(Command::OpenToken);
    }
    ASSERT_THAT(Create(GetParam().blankCardSecrets, "First"), IsEmpty());
    toldOfAProfile.push_back(TokenParams());
    const std::string toldWithoutLabel = TokenParams(false);
    ASSERT_THAT(LogIn(), IsEmpty());
    const Messages whole = manager.Outline();
    const auto closed = test::CardOsAccessRules(*card);
    Messages messages;
    test::FailAtEveryCommand(
        *card, test::kPull,
        [&] {
            card->Restore(blank);
            reader->Reinsert();
            manager.Select(test::SimulatedReader::kName);
            manager.Run(Command::OpenToken);
        },
        [&] {
            // The menu asks the card whether it is blank before the command is chosen; that is not the command's.
            Answer(GetParam().blankCardSecrets, "First");
            manager.Tree().OnMenuCommand(Command::CreateTokenProfile);
            messages = manager.user.TakeMessages();
            manager.user.texts.clear();
            if (!messages.empty()) throw std::runtime_error(messages.back());
        },
        [&](bool, const std::string& lastDone) {
            SCOPED_TRACE(testing::PrintToString(messages) + " after " + lastDone);
            reader->Reinsert();
            manager.Select(test::SimulatedReader::kName);
            manager.Run(Command::OpenToken);
            manager.user.TakeMessages();
            if (const tzToken* token = manager.FirstReader().object->GetToken()) {
                // A card that the pull left with the profile that it held before has that one's PIN, and its
                // certificate, which the login offers to register.
                const bool former =
                    !GetParam().formerUserPin.empty() && token->GetProfileName() != GetParam().profileName;
                // Its installation has closed the card: no file lets anyone do more than the profile's own rules.
                if (!former) {
                    EXPECT_EQ(test::CardOsAccessRules(*card), closed) << "a token on a card left open";
                }
                const std::string params = TokenParams();
                if (!former && std::ranges::find(toldOfAProfile, params) == toldOfAProfile.end()) {
                    EXPECT_TRUE(GetParam().mayLoseItsLabel && TokenParams(false) == toldWithoutLabel)
                        << "a token without its profile's token information:\n"
                        << params;
                }
                const testing::Matcher<Messages> loggedIn =
                    former ? testing::Matcher<Messages>(Each(StartsWith(test::kRegistrationOffer))) : IsEmpty();
                EXPECT_THAT(LogIn(former ? GetParam().formerUserPin : GetParam().userPin), loggedIn)
                    << "a token without its profile's user PIN";
                if (!GetParam().erasable) {
                    EXPECT_THAT(manager.Outline(), testing::AnyOf(whole, firstPart))
                        << "a token that is not the whole profile";
                    return;
                }
                GetParam().beforeRecreating(*this);
            } else {
                EXPECT_TRUE(manager.IsEnabledInMenuBar(Command::CreateTokenProfile))
                    << "a card without a token, on which the reader offers no profile";
            }
            std::deque<std::string> secrets = GetParam().erasingSecrets;
            if (secrets.empty()) secrets = GetParam().blankCardSecrets;
            EXPECT_THAT(Create(secrets, "First"), IsEmpty()) << "the profile is not made again";
            manager.user.texts.clear();
            EXPECT_EQ(TokenParams(), toldOfAProfile.back());
            EXPECT_THAT(LogIn(), IsEmpty());
            EXPECT_EQ(manager.Outline(), whole);
        });
}

INSTANTIATE_TEST_SUITE_P(Families, Profiles, testing::ValuesIn(kFamilies), testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(Families, PulledProfiles, testing::ValuesIn(AllFamilies()), testing::PrintToStringParamName());

// As a user goes on in the window that he has open: the card pulled during Create Token Profile, the failure told,
// the card put back once the tree has shown it gone, and the command chosen again in the same tree, which follows the
// card out and in. The second run makes the whole profile, as on a card that a fresh manager reads.
struct PulledProfileInOneWindow : Profiles {
    /// Create Token Profile from the menu bar, which asks the card whether it is blank first; the card is pulled after
    /// `pullAfter` commands of the command's own.
    Messages CreatePulled(std::deque<std::string> secrets, size_t pullAfter = sim::Card::kForever) {
        Answer(std::move(secrets), "First");
        EXPECT_TRUE(manager.IsEnabledInMenuBar(Command::CreateTokenProfile));
        card->ForgetCommands();
        if (pullAfter != sim::Card::kForever) card->InjectAfter(pullAfter, sim::fault::Pull());
        manager.Tree().OnMenuCommand(Command::CreateTokenProfile);
        card->ClearFaults();
        manager.user.texts.clear();
        return manager.user.TakeMessages();
    }

    /// The card out and in, each once the tree has shown it, and the reader expanded, as a user looks at the card.
    void PutBack() {
        reader->Remove();
        manager.WaitUntil([&] { return !manager.Params().contains("ATR"); });
        reader->Reinsert();
        manager.WaitUntil([&] { return manager.Params().contains("ATR"); });
        EXPECT_THAT(manager.Expand(), IsEmpty());
    }
};

TEST_P(PulledProfileInOneWindow, IsMadeWholeByTheNextCreateTokenProfile) {
    const sim::Bytes blank = card->Snapshot();
    ASSERT_THAT(CreatePulled(GetParam().blankCardSecrets), IsEmpty());
    const size_t commands = card->Commands().size();
    const std::string told = TokenParams();
    ASSERT_THAT(LogIn(), IsEmpty());
    const Messages whole = manager.Outline();
    for (size_t at = 0; at < commands; ++at) {
        SCOPED_TRACE("pulled after " + std::to_string(at) + " of " + std::to_string(commands) + " commands");
        card->Restore(blank);
        PutBack();
        const Messages failed = CreatePulled(GetParam().blankCardSecrets, at);
        PutBack();
        // Pulled once the profile is whole, as the new token's card data is read, the command has done its work.
        if (failed.empty()) {
            EXPECT_EQ(TokenParams(), told) << "a failed installation that tells nothing";
        } else {
            EXPECT_THAT(failed, ElementsAre(testing::ContainsRegex("^Error: ."))) << "a failure without its reason";
        }
        // Whatever the pull left, the card PIN that erases it is at hand, as it is in a fresh manager.
        std::deque<std::string> secrets = GetParam().erasingSecrets;
        if (secrets.empty()) secrets = GetParam().blankCardSecrets;
        EXPECT_THAT(CreatePulled(secrets), IsEmpty()) << "the profile is not made again";
        EXPECT_EQ(TokenParams(), told);
        EXPECT_THAT(LogIn(), IsEmpty());
        EXPECT_EQ(manager.Outline(), whole);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, PulledProfileInOneWindow, testing::ValuesIn([] {
                             std::vector<Family> rows;
                             std::ranges::copy_if(AllFamilies(), std::back_inserter(rows), [](const Family& family) {
                                 return family.name == std::string_view("ABACOS") ||
                                        family.name == std::string_view("StarCOS30Zr");
                             });
                             return rows;
                         }()),
                         testing::PrintToStringParamName());

/// Create Token Profile on a GDO card, as its menu runs it, with the card PIN and the script init.csf; throws the last
/// message that it shows.
void CreateGdoProfile(test::TokenBench& bench, const std::string& cardPin) {
    bench.manager.user.texts = {cardPin};
    bench.manager.user.files = {bench.sandbox.Path("init.csf")};
    bench.manager.Tree().OnMenuCommand(Command::CreateTokenProfile);
    const Messages messages = bench.manager.user.TakeMessages();
    bench.manager.user.texts.clear();
    bench.manager.user.files.clear();
    if (!messages.empty()) throw std::runtime_error(messages.back());
}

/// A script that gives a blank CardOS M4 chip the GDO profile with the issuer's own commands, those that the simulated
/// issuer sends, each of which must succeed.
std::string GdoIssuingScript() {
    const std::unique_ptr<sim::cardos::CardOsCard> blank = sim::cardos::MakeBlankCard(sim::cardos::kM401);
    blank->ForgetCommands();
    sim::cardos::gdo::Issue(*blank);
    std::string script;
    const auto byte = [](uint8_t value) { return "0" + tul::blob2hex(tul::Blob{value}) + "h"; };
    for (const std::string& command : blank->Commands()) {
        // The answers that T=0 fetches, which the card access fetches itself.
        if (command.starts_with("00c0")) continue;
        const tul::Blob apdu = tul::hex2blob(command);
        script += "[transmit]\r\ncla=" + byte(apdu[0]) + "\r\nins=" + byte(apdu[1]) + "\r\np1=" + byte(apdu[2]) +
                  "\r\np2=" + byte(apdu[3]) + "\r\n";
        const size_t dataLength = apdu.size() > 5 ? apdu[4] : 0;
        if (dataLength) {
            script += "data=";
            for (size_t i = 0; i < dataLength; ++i) script += byte(apdu[5 + i]) + " ";
            script += "\r\n";
        }
        if (apdu.size() == 5 || apdu.size() == 6 + dataLength) script += "le=" + byte(apdu.back()) + "\r\n";
        // A chip that has had its start key changed once refuses the change again, which the format passes over.
        script += command.starts_with("8424") ? "sw1=xx\r\nsw2=xx\r\n" : "sw1=090h\r\nsw2=000h\r\n";
    }
    return script;
}

// Create Token Profile on a GDO card erases the profile with the card PIN and runs the user's script: one that reads
// whatever the card answers, and one that makes the GDO profile anew with the issuer's commands. Pulled at every
// command, the card read anew is a GDO token, the old one or the one that the script made, on which the command is
// offered again; or no token, on whose reader Create Token Profile is offered: on the card that the erasure left blank,
// or on one that the script began, which it erases with the card PIN where the script had set one and makes a token.
TEST(PulledGdoProfile, LeavesAGdoTokenOrACardThatTakesANewProfile) {
    const struct {
        const char* name;
        std::string script;
        /// Whether the script makes anything, or leaves the card as the erasure left it: blank.
        bool makes;
    } scripts[] = {
        {"reading", "[transmit]\r\ncla=080h\r\nins=0cah\r\np1=001h\r\np2=082h\r\nle=000h\r\nsw1=xx\r\n", false},
        {"issuing", GdoIssuingScript(), true},
    };
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.name);
        test::TokenBench bench("gdo");
        const std::string cardPin(sim::cardos::gdo::kPuk);
        std::ofstream(bench.sandbox.Path("init.csf"), std::ios::binary) << script.script;
        const sim::Bytes whole = bench.card->Snapshot();
        bench.Reopen();
        const Messages outline = bench.manager.Outline();
        CreateGdoProfile(bench, cardPin);
        // The token that the script made, if it made one.
        if (script.makes) bench.Reopen();
        const Messages made = bench.manager.Outline();
        test::FailAtEveryCommand(
            *bench.card, test::kPull,
            [&] {
                bench.card->Restore(whole);
                bench.reader->Reinsert();
                bench.Reopen();
            },
            [&] { CreateGdoProfile(bench, cardPin); },
            [&](bool, const std::string& lastDone) {
                SCOPED_TRACE("after " + lastDone);
                bench.reader->Reinsert();
                bench.manager.Select(test::SimulatedReader::kName);
                bench.manager.Run(Command::OpenToken);
                bench.manager.user.TakeMessages();
                EXPECT_TRUE(bench.manager.IsEnabledInMenuBar(Command::CreateTokenProfile))
                    << "a card on which the reader offers no profile";
                if (bench.manager.FirstReader().object->GetToken()) {
                    EXPECT_THAT(bench.manager.Login(test::kUserPin), Each(StartsWith(test::kRegistrationOffer)));
                    EXPECT_THAT(bench.manager.Outline(), testing::AnyOf(outline, made));
                    return;
                }
                if (!script.makes) {
                    EXPECT_EQ(test::OpenCardOS<tul::CardOS_M4>()->GetTokenProfileType(), tul::TokenProfileType::Empty);
                }
                bench.manager.user.texts = {cardPin};
                bench.manager.user.profiles = {test::TypedProfile(kCorporateProfile, kCardOSCardPin)};
                EXPECT_THAT(bench.manager.Run(Command::CreateTokenProfile), IsEmpty()) << "no profile made";
                bench.manager.user.texts.clear();
                bench.manager.user.profiles.clear();
                EXPECT_NE(bench.manager.FirstReader().object->GetToken(), nullptr) << "no token made";
            });
    }
}

// Under the PIV tables the manager knows a PIV card by its application alone, not as a Java card that it can erase:
// Create Token Profile ends before it writes anything, so no pull can cut it short.
TEST(PivProfile, EndsBeforeItChangesTheCard) {
    test::TokenBench bench("piv");
    bench.Reopen();
    const Messages outline = bench.manager.Outline();
    const sim::Bytes before = bench.card->Snapshot();
    EXPECT_THAT(bench.manager.Run(Command::CreateTokenProfile), ElementsAre(StartsWith("Error: ")));
    EXPECT_TRUE(bench.card->Snapshot() == before);
    bench.Reopen();
    EXPECT_EQ(bench.manager.Outline(), outline);
}

TEST(ProfileCreation, ErasesNoCardThatCannotBeAskedForItsProfileAndSaysThatNoneWasMade) {
    const std::pair<const char*, const char*> cards[] = {
        {"abacos", kPkcs15Profile}, {"cardos-v4-zr", kCorporateProfile}, {"cardos-v4-hipath", kPkcs15Profile}};
    for (const auto& [kind, profile] : cards) {
        test::TokenBench bench(kind);
        bench.Reopen();
        const Messages outline = bench.manager.Outline();
        const sim::Bytes before = bench.card->Snapshot();
        bench.manager.Select(test::SimulatedReader::kName);
        // The card goes as it is asked whether it has a profile.
        bench.card->InjectAfter(0, sim::fault::Pull());
        bench.manager.user.profiles = {test::TypedProfile(profile, "1357924680")};
        EXPECT_THAT(bench.manager.Run(Command::CreateTokenProfile),
                    ElementsAre("Error: Cannot create Profile\n(wrong token or token absent?)"))
            << kind;
        EXPECT_TRUE(bench.card->Snapshot() == before) << kind;
        bench.reader->Reinsert();
        bench.Reopen();
        EXPECT_EQ(bench.manager.Outline(), outline) << kind;
    }
}

TEST(ProfileCreation, ShowsTheErrorOfACardThatAnswersItsProfileProbeWithOneAndChangesNothing) {
    // The card keeps working, so a card taken for a blank one would be installed over.
    const struct {
        const char* kind;
        const char* probe;
        /// Enough for every selection of the probe to fail.
        size_t faults;
        const char* profile;
        const char* cardPin;
        std::function<void(test::TokenBench&)> prepare;
    } cards[] = {
        {"abacos", "00a4040c", 2, kPkcs15Profile, kAbacosCardPin, [](test::TokenBench&) {}},
        {"feitian-pkcs15", "00a40400", 2, kPkcs15Profile, kAbacosCardPin, BlockSOPin},
        {"starcos3-zr", "00a4040c", 3, kCorporateProfile, kStarcosCardPin, [](test::TokenBench&) {}},
        {"starcos3", "00a4040c", 3, kPkcs15Profile, kStarcosCardPin, [](test::TokenBench&) {}},
        {"starcos2-zr", "00a4040c", 2, kCorporateProfile, kStarcosCardPin, [](test::TokenBench&) {}},
    };
    for (const auto& card : cards) {
        test::TokenBench bench(card.kind);
        bench.Reopen();
        bench.manager.Select(test::SimulatedReader::kName);
        card.prepare(bench);
        const Messages outline = bench.manager.Outline();
        const sim::Bytes before = bench.card->Snapshot();
        bench.card->InjectOn(card.probe, sim::fault::Status(tul::sw::NoDiagnosis), card.faults);
        bench.manager.user.profiles = {test::TypedProfile(card.profile, card.cardPin)};
        bench.manager.user.texts = {card.cardPin};
        EXPECT_THAT(bench.manager.Run(Command::CreateTokenProfile), ElementsAre("Error: error select AID"))
            << card.kind;
        // They would have been asked for by an installation.
        bench.manager.user.profiles.clear();
        bench.manager.user.texts.clear();
        EXPECT_TRUE(bench.card->Snapshot() == before) << card.kind;
        bench.card->ClearFaults();
        bench.Reopen();
        EXPECT_EQ(bench.manager.Outline(), outline) << card.kind;
    }
}

}  // namespace
}  // namespace manager
