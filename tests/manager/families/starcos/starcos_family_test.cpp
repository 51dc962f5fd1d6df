/*
 * Drives the manager over simulated StarCOS and Java cards to test how token profiles are created,
 * erased and replaced, and what the resulting tokens then offer. StarcosBench queues the answers
 * of the user, runs the command and leaves messages, dialog requests and the tree to be examined;
 * an answer that is not queued counts as Cancel. The tests compare snapshots of the card to show
 * that a refused, cancelled or failed command wrote nothing, and reopen the token where the
 * manager has to read the card again. Injected faults are cleared before the card is used
 * normally.
 */
#include "lib/cards/status_words.h"
#include "lib/core/conversions.h"
#include "lib/os/starcos/starcos30.h"
#include "lib/tokens/aet/java_aet_token.h"
#include "manager/families/cardos/profile_creation.h"
#include "manager/families/starcos/item_data.h"
#include "manager/families/starcos/profile_creation.h"
#include "manager/families/zr/token.h"
#include "sim/starcos/aet_starcos3.h"
#include "tests/manager/families/token_bench.h"
#include "tests/support/openssl.h"

namespace manager {
namespace {

using test::Messages;
using test::OpenSslKey;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

// The card PIN that each new profile is given, and hence the one that has to be typed to erase it
// again.
constexpr char kCardPin[] = "87654321";
constexpr char kCannotErase[] = "Error: Cannot erase Profile.";
constexpr char kFreeMemory[] = "Free Card Memory (in Bytes)";

// Tells the two profile types that the creation on StarCOS replaces from all others. The erasing
// test uses it to show that an erased card no longer reports either.
bool StarcosProfileCreationErases(tul::TokenProfileType type) {
    return type == tul::TokenProfileType::Corporate || type == tul::TokenProfileType::PKCS15;
}

// Selects the reader at once, since the creation of a profile is a command of the reader's node.
struct StarcosBench : test::TokenBench {
    explicit StarcosBench(std::string_view kind) : TokenBench(kind) { manager.Select(test::SimulatedReader::kName); }

    // The reader is selected anew because a test may have moved to a key or folder. `cardPins`
    // answers the prompt that precedes an erasure: left empty it suits a blank card, where no
    // prompt comes, while a personalised card needs {kCardPin}. Both queues are replaced, not
    // extended, so no answer of an earlier step is left in them.
    Messages CreateProfile(const char* profile, std::deque<std::string> cardPins = {}) {
        manager.Select(test::SimulatedReader::kName);
        manager.user.texts = std::move(cardPins);
        manager.user.profiles = {test::TypedProfile(profile, kCardPin)};
        return manager.Run(Command::CreateTokenProfile);
    }

    // Needs a selected node whose object has a token, as the reader has after a successful
    // CreateProfile.
    std::string ProfileName() { return manager.Tree().GetSelectedObject()->GetToken()->GetProfileName(); }
};

// What one blank card must look like once it has been given one profile. A card that supports two
// profiles has a row for each.
struct Kind {
    const char* name;
    const char* profile;
    const char* profileName;
    std::vector<std::string> offered;
    std::vector<std::string> rsaSizes;
    /// Whether the card's free memory is shown.
    bool showsFreeMemory;
    /// The beginning of the text of a private-key node.
    const char* privateKey;
    /// What "Change SO PIN" takes, where the family sets it.
    std::optional<PinLimits> soPinLimits = std::nullopt;
};

const std::vector<std::string> kBothProfiles = {kCorporateProfile, kPkcs15Profile};
const std::vector<std::string> kStarCOS30Sizes = {"768", "1024", "1280", "1536", "1984", "2048"};

// Only the STARCOS 2 row sets the limits of the SO PIN; for the other rows the test skips that
// comparison.
const Kind kKinds[] = {
    {"starcos3-blank", kCorporateProfile, "StarCOS30ZrToken", kBothProfiles, kStarCOS30Sizes, true, "RSA private key"},
    {"starcos3-blank", kPkcs15Profile, "PKCS15StarCOS30Token", kBothProfiles, kStarCOS30Sizes, true, "private"},
    {"starcos2-blank",
     kCorporateProfile,
     "StarCOS20ZrToken",
     {kCorporateProfile},
     {"1024"},
     false,
     "RSA private key",
     PinLimits{4, 8}},
};

struct StarcosFamily : testing::TestWithParam<Kind>, StarcosBench {
    StarcosFamily() : StarcosBench(GetParam().name) {}
};

// Follows a card from blank to signing: create the profile, check what the reader shows and
// offers, log in, then generate one key pair, import another and sign with both.
TEST_P(StarcosFamily, PersonalisesABlankCardThatThenSignsWithItsKeys) {
    const Kind& kind = GetParam();
    EXPECT_THAT(CreateProfile(kind.profile), IsEmpty());
    EXPECT_THAT(manager.user.textQuestion.caption, IsEmpty()) << "a blank card is not erased";
    EXPECT_EQ(Offered(ProfileField::Profile), kind.offered);
    EXPECT_EQ(ProfileName(), kind.profileName);
    EXPECT_EQ(manager.Params().at("Label"), "Jo's card");
    EXPECT_EQ(manager.Params().at("Serial Number"), "Abc") << "bit 7 of the first byte is cleared";
    EXPECT_TRUE(manager.IsEnabled(Command::CreateTokenProfile));
    EXPECT_TRUE(manager.IsEnabled(Command::ChangeSOPin));
    // No PIN change is queued, so the dialog is cancelled without a message and the card keeps its
    // SO PIN; only the limits that the dialog was asked to apply are of interest.
    if (kind.soPinLimits) {
        EXPECT_THAT(manager.Run(Command::ChangeSOPin), IsEmpty());
        EXPECT_EQ(manager.user.pinChangeRequest.limits.minimum, kind.soPinLimits->minimum);
        EXPECT_EQ(manager.user.pinChangeRequest.limits.maximum, kind.soPinLimits->maximum);
    }

    EXPECT_THAT(manager.Login(test::kUserPin), IsEmpty());
    for (const Command command : {Command::GenerateSecretKey, Command::StoreSecretKey}) {
        EXPECT_FALSE(manager.IsEnabled(command)) << static_cast<int>(command);
    }
    // The parameters belong to the selected node, so the reader is selected for each reading. A
    // card without the row gives an empty string: for STARCOS 2 `before` is "", which agrees with
    // showsFreeMemory being false.
    const auto freeMemory = [this] {
        manager.Select(test::SimulatedReader::kName);
        return manager.Params().contains(kFreeMemory) ? manager.Params().at(kFreeMemory) : "";
    };
    const std::string before = freeMemory();
    EXPECT_EQ(before.empty(), !kind.showsFreeMemory);

    const std::string generated = Generate("RSA", "1024");
    EXPECT_EQ(manager.user.keyTable.at(0).name, "RSA");
    EXPECT_EQ(manager.user.keyTable.at(0).parameters, kind.rsaSizes);
    EXPECT_EQ(freeMemory(), before) << "the row keeps what the card had when the token was opened";
    // This key also exists outside the card, so the card's signature can be compared byte for byte
    // with the one from OpenSSL. The private half of the generated pair is not at hand here, and
    // its signature is left to the checks of Sign.
    const OpenSslKey rsa = OpenSslKey::Rsa(1024);
    EXPECT_THAT(ImportPair(rsa, "Imported"), ElementsAre(StartsWith(test::kRegistrationOffer)));
    // Taken right after the import, while the new container is the last child of the reader.
    const std::string imported = manager.FirstReader().children.back()->text;
    ExpectTreeTrueToCard();
    EXPECT_EQ(Sign({imported, kind.privateKey}), rsa.Sign("SHA1", Blob("text")));
    Sign({generated, kind.privateKey});
}

// Calls the token itself, past the dialog that offers only fixed names. The four names differ from
// "RSA" in case, by a trailing space, by a suffix and altogether, so a comparison that ignores
// case or looks at the prefix alone would be caught.
TEST_P(StarcosFamily, GeneratesOnlyForTheAlgorithmNamedExactlyRSA) {
    EXPECT_THAT(CreateProfile(GetParam().profile), IsEmpty());
    EXPECT_THAT(manager.Login(test::kUserPin), IsEmpty());
    tzToken& token = *manager.Tree().GetSelectedObject()->GetToken();
    const bool isPkcs15 = GetParam().profile == std::string_view(kPkcs15Profile);
    for (const char* algorithm : {"rsa", "RSA ", "RSA2048", "ECC"}) {
        // Without this the text of the round before could pass for the error of this one. It
        // matters for the corporate profiles, which refuse the name without any text.
        token.ClearErrorText();
        EXPECT_EQ(token.GenerateKeyPair(algorithm, "1024"), nullptr) << algorithm;
        EXPECT_EQ(token.GetErrorText(), isPkcs15 ? "Unknown algorithmus!" : "") << algorithm;
    }
    // The same call with the right name succeeds, which shows that the refusals above came from
    // the name and not from the login or the key size.
    EXPECT_NE(token.GenerateKeyPair("RSA", "1024"), nullptr) << token.GetErrorText();
}

// Goes through the erase prompt four times on one card: cancelled, answered wrongly, answered
// rightly with a new profile to follow, and answered rightly with the profile dialog cancelled.
TEST_P(StarcosFamily, ErasesOnlyWithTheRightCardPinAndSpendsNoTryOnCancel) {
    EXPECT_THAT(CreateProfile(GetParam().profile), IsEmpty());
    EXPECT_THAT(manager.Login(test::kUserPin), IsEmpty());
    Generate("RSA", "1024");
    const Messages outline = manager.Outline();
    const sim::Bytes state = card->Snapshot();

    // The card PINs are empty already, as CreateProfile was called without any, so the prompt is
    // cancelled.
    manager.user.profiles.clear();
    EXPECT_THAT(manager.Run(Command::CreateTokenProfile), IsEmpty()) << "Cancel at the prompt";
    EXPECT_EQ(manager.user.textQuestion.caption, "Erase profile");
    EXPECT_EQ(manager.user.textQuestion.message, "Input card PIN to erase the current profile");
    EXPECT_TRUE(manager.user.textQuestion.masked);
    // Compared within EXPECT_TRUE so that a failure does not print two whole card images.
    EXPECT_TRUE(card->Snapshot() == state);

    // After a wrong PIN the snapshot is not compared, only what the token shows: the presented PIN
    // may change the card's count of tries.
    manager.user.texts = {"11111111"};
    manager.user.profileRows.clear();
    EXPECT_THAT(manager.Run(Command::CreateTokenProfile), ElementsAre(kCannotErase));
    EXPECT_THAT(manager.user.profileRows, IsEmpty()) << "the dialog does not open";
    Reopen();
    EXPECT_EQ(manager.Outline(), outline);

    // The wrong PIN has left the right one working; cancelling the dialog then leaves the card blank.
    EXPECT_THAT(CreateProfile(GetParam().profile, {kCardPin}), IsEmpty());
    // Only the empty folders are left: the key pair generated under the old profile went with it.
    EXPECT_EQ(manager.Outline(), (Messages{"Certificates", "Data", "Secret Keys"}));
    // The profile queued by CreateProfile is used up, so this run gets the card PIN but no answer
    // to the dialog. The erasure comes before the dialog, and Cancel there does not bring the old
    // profile back.
    manager.user.texts = {kCardPin};
    EXPECT_THAT(manager.Run(Command::CreateTokenProfile), IsEmpty());
    EXPECT_THAT(manager.Outline(), ElementsAre(kTokenNotPresent));
    EXPECT_FALSE(StarcosProfileCreationErases(test::OpenAnyCardOS()->GetTokenProfileType()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, StarcosFamily, testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.profileName); });

// Puts a PKCS#15 profile on a blank card, uses it and then replaces it with the corporate one,
// which takes the card PIN because the card is no longer blank.
TEST(StarCOS30, ReplacesOneProfileWithTheOtherAndGivesTheInstallerTheRetryCounterOfTheSettings) {
    StarcosBench bench("starcos3-blank");
    // Set before the profile is created, since the counter is handed to the installer at that
    // time.
    bench.sandbox.Set("USER_PIN_RETRY_COUNTER", "5");
    EXPECT_THAT(bench.CreateProfile(kPkcs15Profile), IsEmpty());
    EXPECT_EQ(bench.ProfileName(), "PKCS15StarCOS30Token");
    // Past the usual three tries.
    for (int wrong = 0; wrong < 4; ++wrong) {
        EXPECT_THAT(bench.manager.Login("000000"), ElementsAre(StartsWith("Error: "))) << wrong;
    }
    // Four wrong PINs leave one of the five tries. With a counter of three the PIN would be
    // blocked by now and this login would fail.
    EXPECT_THAT(bench.manager.Login(test::kUserPin), IsEmpty());
    bench.Generate("RSA", "1984");
    // An RSA signature is as long as the modulus: 1984 bits make 248 bytes.
    EXPECT_EQ(bench.Sign({bench.manager.FirstReader().children.back()->text, "private"}).size(), 1984u / 8);

    EXPECT_THAT(bench.CreateProfile(kCorporateProfile, {kCardPin}), IsEmpty());
    EXPECT_EQ(bench.ProfileName(), "StarCOS30ZrToken");
    EXPECT_THAT(bench.manager.Outline(), ElementsAre("Certificates", "Data", "Secret Keys"));
}

// The manager still counts as logged in while the card does not, so the generation succeeds only
// if the PIN is presented to the card again.
TEST(StarCOS30, GeneratesAKeyPairAfterTheCardHasForgottenTheLogin) {
    StarcosBench bench("starcos3");
    bench.Reopen();
    // Another program has reset the card since the login: the key takes the PIN that the token holds to the card.
    bench.card->Reset();
    const std::string generated = bench.Generate("RSA", "1024");
    EXPECT_EQ(bench.Sign({generated, "private"}).size(), 1024u / 8);
}

// The counterpart of the test with five tries: no setting is made, and after three wrong PINs even
// the right one is refused.
TEST(StarCOS30, GivesTheUserPinThreeTriesWhereNoSettingSaysOtherwise) {
    StarcosBench bench("starcos3-blank");
    EXPECT_THAT(bench.CreateProfile(kPkcs15Profile), IsEmpty());
    for (int wrong = 0; wrong < 3; ++wrong) {
        EXPECT_THAT(bench.manager.Login("000000"), ElementsAre(StartsWith("Error: "))) << wrong;
    }
    EXPECT_THAT(bench.manager.Login(test::kUserPin), ElementsAre(StartsWith("Error: "))) << "the PIN is blocked";
}

// Runs the command twice on each card. The healthy run, cancelled at the prompt, shows where in
// the command sequence the search for the application begins; the second run fails the card from
// just behind that point.
TEST(StarcosProfileCreation, ShowsTheErrorOfACardThatFailsToTellWhichProfileItsApplicationHoldsAndChangesNothing) {
    // The selections up to the one that finds the card's application, and the error of the command after it that the
    // probe sends: on STARCOS 3.0 the selection of the MF, whose life cycle tells whether the card holds a profile.
    const std::tuple<const char*, size_t, const char*> cards[] = {{"starcos3-zr", 1, "Error: error select file"},
                                                                  {"starcos3", 2, "Error: error select file"},
                                                                  {"starcos2-zr", 1, "Error: error select AID"}};
    for (const auto& [kind, found, error] : cards) {
        StarcosBench bench(kind);
        bench.Reopen();
        const Messages outline = bench.manager.Outline();
        const sim::Bytes before = bench.card->Snapshot();
        bench.manager.Select(test::SimulatedReader::kName);
        const auto run = [&] {
            // The log starts empty for each run, so an index into it is also the number of
            // commands that come before it in the run.
            bench.card->ForgetCommands();
            return bench.manager.Run(Command::CreateTokenProfile);
        };
        EXPECT_THAT(run(), IsEmpty()) << kind << ": cancelled at the erase prompt";
        const std::vector<std::string> commands = bench.card->Commands();
        // 00 A4 04 0C begins a SELECT by application name that asks for no answer data; the first
        // of these marks the start of the probe.
        const auto first =
            std::ranges::find_if(commands, [](const std::string& c) { return c.starts_with("00a4040c"); });
        ASSERT_NE(first, commands.end()) << kind;

        // Every command after the application is found fails, as long as the probe may take.
        const size_t probed = static_cast<size_t>(first - commands.begin()) + found;
        // With the first selection at index 0 and `found` at 2, commands 0 and 1 still succeed and
        // commands 2 to 7 fail.
        for (size_t command = probed; command < probed + 6; ++command) {
            bench.card->InjectAfter(command, sim::fault::Status(tul::sw::NoDiagnosis));
        }
        // Both answers are ready, so nothing but the error keeps the command from erasing the card
        // and writing a new profile. That gives the unchanged snapshot below its weight.
        bench.manager.user.profiles = {test::TypedProfile(kCorporateProfile, kCardPin)};
        bench.manager.user.texts = {kCardPin};
        EXPECT_THAT(run(), ElementsAre(error)) << kind;
        // The failed run may leave its answers unused; they are dropped so that they can't answer
        // a later prompt.
        bench.manager.user.profiles.clear();
        bench.manager.user.texts.clear();
        bench.card->ClearFaults();
        EXPECT_TRUE(bench.card->Snapshot() == before) << kind;
        bench.Reopen();
        EXPECT_EQ(bench.manager.Outline(), outline) << kind;
    }
}

// Generates a real RSA key, then rewrites the key type in its record to see that the private-key
// check opens for RSA alone.
TEST(StarCOS30, ChecksAnRsaKeyAndNoKeyOfAKindThatTheCardDoesNotKeep) {
    StarcosBench bench("starcos3-blank");
    EXPECT_THAT(bench.CreateProfile(kCorporateProfile), IsEmpty());
    EXPECT_THAT(bench.manager.Login(test::kUserPin), IsEmpty());
    const std::string container = bench.Generate("RSA", "1024");
    // Gains one entry each time the check's dialog opens, and the entry is true if encryption and
    // three hashes are offered. A list that stays at one entry therefore proves that no further
    // dialog opened.
    std::vector<bool> checks;
    bench.manager.user.privateKeyTest = [&](PrivateKeyTest& test) {
        checks.push_back(test.GetOptions().offersEncryption && test.GetOptions().hashes.size() == 3);
    };
    bench.manager.Select({container, "RSA private key"});
    EXPECT_THAT(bench.manager.RunFromContextMenu(Command::CheckPrivateKey), IsEmpty());
    EXPECT_THAT(checks, ElementsAre(true)) << "the RSA key's check";

    // Records that another program may have written: the card's key under them is no RSA key.
    for (const auto& [keyType, node] :
         {std::pair<uint32_t, const char*>{CKK_EC, "ECC private key"}, {CKK_DSA, "private key"}}) {
        // Fetched from the tree in each round, because the Reopen at the end of the round before
        // has opened the token anew. The cast to a reference throws if the token is of another
        // class, which fails the test.
        auto& token = dynamic_cast<qvToken&>(*bench.manager.Tree().GetSelectedObject()->GetToken());
        tul::zrProfile& profile = *token.GetProfile();
        // The container holds the only private key on the card, so the first entry is the one to
        // change, in the second round too.
        const size_t index = profile.FindEntries(tul::ProfileObjectType::PrivateKey).at(0);
        tul::PrivateKeyInfoRecord info = profile.ReadPrivateKeyInfo(index);
        info.keyType = keyType;
        profile.UpdatePrivateKeyInfo(index, info);
        // The tree has been built from the old record; only after this does the node carry the
        // text that belongs to the new key type.
        bench.Reopen();
        bench.manager.Select({container, node});
        EXPECT_THAT(bench.manager.RunFromContextMenu(Command::CheckPrivateKey), ElementsAre(StartsWith("Error: ")))
            << node;
        EXPECT_THAT(checks, ElementsAre(true)) << node;
    }
}

// Checks the reader's commands first, then puts the content of another card with a secret key into
// the simulated one and checks the folder's.
TEST(StarCOS30, OffersACardInTheAETLayoutNoNewProfileButTheChangeOfItsSOPin) {
    StarcosBench bench("starcos3-aet");
    bench.Reopen();
    EXPECT_EQ(bench.ProfileName(), "PKCS15StarCOS30Token");
    EXPECT_FALSE(bench.manager.IsEnabled(Command::CreateTokenProfile));
    EXPECT_TRUE(bench.manager.IsEnabled(Command::ChangeSOPin));
    // Asks about the current selection, so the same check serves the reader first and the "Secret
    // Keys" folder later.
    const auto expectNoSecretKeyOffered = [&] {
        for (const Command command : {Command::GenerateSecretKey, Command::StoreSecretKey}) {
            EXPECT_FALSE(bench.manager.IsEnabled(command)) << static_cast<int>(command);
        }
    };
    expectNoSecretKeyOffered();

    // An issuer's SKDF is shown, but its keys are none of the token's, and the layout keeps no secret key of ours: its
    // folder offers neither entry.
    bench.card->Restore(sim::starcos::IssueStarcos3Aet({.secretKey = true})->Snapshot());
    // The manager still shows what it read from the former content, so the token has to be opened
    // again before the key can be selected.
    bench.Reopen();
    bench.manager.Select({"Secret Keys", " key"});
    EXPECT_EQ(bench.manager.Params().at("Label"), "Demo secret key");
    bench.manager.Select("Secret Keys");
    expectNoSecretKeyOffered();
}

// Each kind of dialog offers the card PIN that it was last filled in with, and no other kind's.
TEST(StarcosCreateProfileDlg, OffersOnlyTheCardPinOfTheLastDialogOfItsOwnKind) {
    // The remembered PINs outlive the dialogs, so one left by an earlier test in the same process
    // would spoil the check for an empty field.
    ForgetCardPin();
    const CreateProfileDlg::Options options{.profiles = {kCorporateProfile},
                                            .serialMaxLength = 16,
                                            .cardPinLength = 10,
                                            .soPin = {8, 10},
                                            .userPin = {4, 8}};
    const CreateProfileDlg plain(options);
    const CardOSCreateProfileDlg cardOS(options);
    const StarcosCreateProfileDlg starcos({kCorporateProfile}, 16, 8, {4, 8}, {4, 8});
    // Fills in entries that meet the limits of all three dialogs, leaving the card PIN as the only
    // difference: the SO PIN has eight characters, which fits both 8 to 10 and 4 to 8, and the
    // user PIN has the minimum of four.
    const auto valid = [](std::string_view cardPin) {
        ProfileEntries entries;
        entries.Set(ProfileField::Profile, kCorporateProfile).Set(ProfileField::CardPin, cardPin);
        entries.Set(ProfileField::SerialNumber, "1").Set(ProfileField::SOPin, "12345678");
        entries.Set(ProfileField::SOPinConfirm, "12345678").Set(ProfileField::UserPin, "1234");
        return entries.Set(ProfileField::UserPinConfirm, "1234");
    };
    // A check that finds all rules met is also what stores the card PIN for the next dialog of
    // that kind.
    ASSERT_TRUE(plain.Check(valid("0123456789")).AllMet());
    ASSERT_TRUE(cardOS.Check(valid("9876543210")).AllMet());
    // Two other kinds have stored a PIN by now, and this one still offers none. With nothing
    // filled in the focus goes to the card PIN; once a PIN is offered, as in `next` below, it goes
    // on to the SO PIN.
    EXPECT_EQ(starcos.InitialEntries().Text(ProfileField::CardPin), "");
    EXPECT_EQ(starcos.FirstFocus(), ProfileField::CardPin);

    ASSERT_TRUE(starcos.Check(valid(kCardPin)).AllMet());
    const StarcosCreateProfileDlg next({kCorporateProfile}, 16, 8, {4, 8}, {4, 8});
    EXPECT_EQ(next.InitialEntries().Text(ProfileField::CardPin), kCardPin);
    EXPECT_EQ(next.FirstFocus(), ProfileField::SOPin);
    EXPECT_EQ(CreateProfileDlg(options).InitialEntries().Text(ProfileField::CardPin), "0123456789");
    EXPECT_EQ(CardOSCreateProfileDlg(options).InitialEntries().Text(ProfileField::CardPin), "9876543210");
    ForgetCardPin();
    // `next` was created while a PIN was remembered and yet shows none now: the entries are read
    // at each call, not kept from the construction.
    EXPECT_EQ(next.InitialEntries().Text(ProfileField::CardPin), "");
}

// Tries the creation in three ways: through the menu, which does not offer it, through the item
// data directly, and through the item data while the card answers with errors. The card's content
// stays the same throughout.
TEST(StarCOS20, LeavesACardInTheAETLayoutAloneAndOffersItNoNewProfile) {
    StarcosBench bench("starcos2-aet");
    EXPECT_THAT(bench.manager.Run(Command::OpenToken), IsEmpty());
    EXPECT_EQ(bench.ProfileName(), "PKCS15StarCOS20Token");
    for (const Command command : {Command::CreateTokenProfile, Command::GenerateSecretKey, Command::StoreSecretKey}) {
        EXPECT_FALSE(bench.manager.IsEnabled(command)) << static_cast<int>(command);
    }
    const tul::Blob serial = test::OpenToken<tul::PKCS15Token>()->GetTokenInfo()->serialNumber;
    EXPECT_EQ(bench.manager.Params().at("Serial Number"), tul::blob2hex(serial));

    // Through the item data of a reader whose card has no token it is not erased either.
    const sim::Bytes state = bench.card->Snapshot();
    // Built by hand for the same slot, so that the command reaches its handler although the menu
    // has it disabled.
    StarCOS20ItemData blank(*bench.manager.Tree().GetSelectedSlot(), bench.manager.Tree());
    // The right card PIN is waiting, so an erase prompt would be answered and the erasure would
    // show in the snapshot.
    bench.manager.user.texts = {kCardPin};
    EXPECT_FALSE(blank.OnCommand(Command::CreateTokenProfile));
    EXPECT_THAT(blank.GetErrorText(), IsEmpty());
    EXPECT_TRUE(bench.card->Snapshot() == state);

    // Nor when it answers the search for its profile with an error, which ends the command.
    bench.card->InjectOn("00a4040c", sim::fault::Status(tul::sw::NoDiagnosis), 2);
    EXPECT_FALSE(blank.OnCommand(Command::CreateTokenProfile));
    EXPECT_EQ(blank.GetErrorText(), "error select AID");
    bench.manager.user.texts.clear();
    bench.card->ClearFaults();
    EXPECT_TRUE(bench.card->Snapshot() == state);
}

// Changes the user PIN, proves the new one by a login, and then sets the PIN by means of the SO
// PIN.
TEST(StarCOS20, ChangesAndUnlocksPinsWithoutTheirRulesOrThePinPadOfAPlainReader) {
    StarcosBench bench("starcos2-aet");
    bench.Reopen();
    bench.manager.user.pinChanges = {{Blob(test::kUserPin), Blob("654321")}};
    EXPECT_THAT(bench.manager.Run(Command::ChangeUserPin), ElementsAre("Info: The PIN has been changed successfully."));
    EXPECT_EQ(bench.manager.user.pinChangeRequest.mode, PinEntryMode::Text);
    EXPECT_FALSE(bench.manager.user.pinChangeRequest.usePinRules);
    EXPECT_THAT(bench.manager.Run(Command::Logout), IsEmpty());
    EXPECT_THAT(bench.manager.Login("654321"), testing::Each(StartsWith(test::kRegistrationOffer)));

    // Unlocking gives the user PIN its usual value again, ahead of the Reopen that ends the test.
    bench.manager.user.pinChanges = {{Blob(test::kSoPin), Blob(test::kUserPin)}};
    EXPECT_THAT(bench.manager.Run(Command::UnlockUserPin),
                ElementsAre("Info: The PIN has been unlocked successfully."));
    EXPECT_EQ(bench.manager.user.pinChangeRequest.kind, PinChangeKind::Unlock);
    bench.Reopen();
}

// Runs over two cards of the same layout that differ in whether they hold key records, which
// decides the key sizes on offer.
TEST(JavaAET, OffersNoNewProfileAndItsOwnKeySizesAndShowsTheLayoutsFreeMemory) {
    for (const char* kind : {"java-aet", "java-aet-records"}) {
        StarcosBench bench(kind);
        bench.Reopen();
        EXPECT_EQ(bench.ProfileName(), "PKCS15JCOPToken");
        EXPECT_FALSE(bench.manager.IsEnabled(Command::CreateTokenProfile));
        // No choice is queued, so no key is generated; the command is run for the table of
        // algorithms and sizes that it hands to the dialog.
        bench.manager.Run(Command::GenerateKeyPair);
        // The card with key records offers the size of the records that it is issued with.
        if (kind == std::string_view("java-aet-records")) {
            EXPECT_THAT(bench.manager.user.keyTable.at(0).parameters, ElementsAre("1024"));
        } else {
            EXPECT_THAT(bench.manager.user.keyTable.at(0).parameters,
                        ElementsAre("768", "1024", "1280", "1536", "1984"));
        }

        // A second token, opened from the library, supplies the expected figure, so the row is
        // compared with the card and not with a constant. A result of -1 has to appear as "?" and
        // not as a number.
        const auto token = test::OpenToken<tul::P15JCOPAETToken>();
        const int32_t free = token->GetFreePublicMemory();
        bench.manager.Select(test::SimulatedReader::kName);
        EXPECT_EQ(bench.manager.Params().at(kFreeMemory), free == -1 ? "?" : std::to_string(free)) << kind;
    }
}

}  // namespace
}  // namespace manager
