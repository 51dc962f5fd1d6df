/*
 * Drives the manager against simulated CardOS cards through the whole life of a token profile:
 * creating it on a blank card, using keys in it, erasing it with the card PIN and creating
 * another. A test queues answers in manager.user, runs a command and compares the returned
 * messages, where an empty list means success. It then looks at the result from the manager's own
 * tree and often also from a token opened separately on the same card. Queued answers belong to
 * the next dialog that asks for them, so they have to be in place before the command runs.
 */
#include <filesystem>

#include "lib/math/ec/ecp_group.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/tokens/hipath/pkcs15_hipath_token.h"
#include "lib/tokens/zr/cardos/cardos_zr_tokens.h"
#include "manager/dialogs/profile_forms.h"
#include "sim/core/fault.h"
#include "tests/manager/families/token_bench.h"
#include "tests/support/openssl.h"

namespace manager {
namespace {

using test::kRegistrationOffer;
using test::Messages;
using test::OpenSslKey;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

// Every dialog filled in through Typed() gets this card PIN, so a card created that way can be
// erased later with the same value.
constexpr char kCardPin[] = "0123456789";
constexpr char kCannotErase[] = "Error: Cannot erase Profile.";

// Returns the answer to one profile dialog, not a filled-in form: it runs when the dialog opens
// and writes into the entries it is handed.
std::function<void(ProfileEntries&)> Typed(const char* profile = kCorporateProfile) {
    return test::TypedProfile(profile, kCardPin);
}

// A bench with the reader selected and nobody logged in. It serves both as a base of the fixtures
// and as a local object in the plain tests.
struct CardOSBench : test::TokenBench {
    explicit CardOSBench(std::string_view kind) : TokenBench(kind) { manager.Select(test::SimulatedReader::kName); }

    // Selects the reader again because an earlier step may have moved the selection. The one
    // queued answer replaces any left from before, so a second dialog would find none.
    Messages CreateProfile(const char* profile = kCorporateProfile) {
        manager.Select(test::SimulatedReader::kName);
        manager.user.profiles = {Typed(profile)};
        return manager.Run(Command::CreateTokenProfile);
    }
};

// What one chip is expected to offer and to become. The profiles are compared in order, and an
// empty first half of extraKey means that the chip generates RSA keys only.
struct Kind {
    const char* name;
    std::vector<std::string> profiles;
    const char* profileName;
    /// What "Generate Key Pair" offers besides RSA.
    std::pair<std::string, std::string> extraKey;
};

// GoogleTest finds this by argument lookup and names the row in its output instead of dumping its
// bytes.
void PrintTo(const Kind& kind, std::ostream* out) {
    *out << kind.name;
}

// The profile names also become the suffixes of the test names, so they have to be unique and made
// of letters, digits or underscores.
const Kind kKinds[] = {
    {"cardos-v4", {kCorporateProfile, kPkcs15Profile, kCnsProfile}, "CardOSV4zrProfile", {}},
    {"cardos-m4", {kCorporateProfile}, "CardOSM4zrProfile", {}},
    {"cardos-m4-ec", {kCorporateProfile}, "CardOSM4zrECProfile", {"ECC", "ANSIp256r1"}},
};

struct CardOSFamily : testing::TestWithParam<Kind>, CardOSBench {
    CardOSFamily() : CardOSBench(GetParam().name) {}
};

// Uses one card from blank to signing, for each row of kKinds. The order matters: the profile has
// to exist before the login, and the login comes before keys are imported or generated.
TEST_P(CardOSFamily, PersonalisesABlankCardThatThenTakesAnOpenSslKey) {
    EXPECT_THAT(CreateProfile(), IsEmpty());
    EXPECT_THAT(manager.user.textQuestion.caption, IsEmpty()) << "a blank card is not erased";
    EXPECT_EQ(Offered(ProfileField::Profile), GetParam().profiles);
    EXPECT_EQ(manager.Params().at("Label"), "Jo's card");
    EXPECT_EQ(manager.Params().at("Serial Number"), "Abc") << "bit 7 of the first byte is cleared";
    EXPECT_EQ(manager.Tree().GetSelectedObject()->GetToken()->GetProfileName(), GetParam().profileName);
    // A profile can be created over an existing one except on the chip with EC keys. For
    // "cardos-m4" extraKey is empty and the command stays enabled; for "cardos-m4-ec" it is "ECC"
    // and the command has to be disabled.
    EXPECT_TRUE(manager.IsEnabled(Command::CreateTokenProfile) == (GetParam().extraKey.first.empty()));

    EXPECT_THAT(manager.Login(test::kUserPin), IsEmpty());
    const OpenSslKey rsa = OpenSslKey::Rsa(1024);
    EXPECT_THAT(ImportPair(rsa, "Imported"), ElementsAre(StartsWith(kRegistrationOffer)));
    // The import returns messages, not a name, so the new container is taken as the last child of
    // the reader node.
    const std::string imported = manager.FirstReader().children.back()->text;
    ExpectTreeTrueToCard();
    // Comparing with OpenSSL's signature byte for byte works only because this RSA signature has
    // no random part. It proves that the card holds the very key that was imported.
    EXPECT_EQ(Sign({imported, "RSA private key"}), rsa.Sign("SHA1", Blob("text")));

    const std::string generated = Generate("RSA", "1024");
    Sign({generated, "RSA private key"});
    if (!GetParam().extraKey.first.empty()) {
        // The table is what the key dialog offered when it last opened, so this check has to
        // follow the Generate call above.
        EXPECT_THAT(manager.user.keyTable, testing::Contains(testing::Field(&KeyAlgorithmChoice::name, "ECC")));
    }
}

TEST_P(CardOSFamily, GivesTheUserPinTheTriesOfTheSettings) {
    // Set before the profile is created, since the number of tries is given to the card at that
    // point.
    sandbox.Set("USER_PIN_RETRY_COUNTER", "5");
    EXPECT_THAT(CreateProfile(), IsEmpty());
    // Past the usual three tries.
    for (int wrong = 0; wrong < 4; ++wrong) {
        // Four wrong PINs out of five tries leave one, which the correct login below uses. With
        // three tries the PIN would be blocked by then and that login would fail.
        EXPECT_THAT(manager.Login("000000"), ElementsAre(StartsWith("Error: "))) << wrong;
    }
    EXPECT_THAT(manager.Login(test::kUserPin), IsEmpty());
}

// Named by profile, because the kind names contain hyphens, which GoogleTest does not accept in
// test names.
INSTANTIATE_TEST_SUITE_P(Kinds, CardOSFamily, testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.profileName); });

// Starts each test with a fresh zr profile on the EC chip and the user logged in.
struct CardOSM4EC : testing::Test, CardOSBench {
    CardOSM4EC() : CardOSBench("cardos-m4-ec") {
        EXPECT_THAT(CreateProfile(), IsEmpty());
        EXPECT_THAT(manager.Login(test::kUserPin), IsEmpty());
    }
};

TEST_F(CardOSM4EC, OffersSevenNamedCurvesAndGeneratesOnTheOneChosen) {
    // Run for its side effect too: opening the key dialog fills the table that is checked next.
    Generate("RSA", "512");
    EXPECT_THAT(manager.user.keyTable,
                ElementsAre(KeyAlgorithmChoice{"RSA", {"512", "1024"}},
                            KeyAlgorithmChoice{"ECC",
                                               {"ANSIp192r1", "ANSIp192r2", "ANSIp192r3", "ANSIp256r1", "SECGp192k1",
                                                "SECGp224r1", "SECGp256k1"}}));
    for (const char* curve : {"SECGp224r1", "ANSIp192r1"}) {
        SCOPED_TRACE(curve);
        const std::string generated = Generate("ECC", curve);
        manager.Select({generated, "ECC public key"});
        // The row names the domain by its first name.
        EXPECT_TRUE(tul::ECPGroup(manager.Params().at("Curve Name")).IsSameDomain(tul::ECPGroup(curve)));
    }

    // The simulated chip's package lacks this one, and the chip refuses it before anything is kept.
    const auto free = [] { return test::OpenToken<tul::M4zrECProfile>()->FindEntries(tul::ProfileObjectType::Free); };
    // The free directory entries and the tree are both recorded, so that an entry taken on the
    // card is noticed even if the manager does not show it.
    const std::vector<size_t> before = free();
    const Messages outline = manager.Outline();
    manager.user.keyChoices = {{"ECC", "SECGp256k1"}};
    EXPECT_THAT(manager.Run(Command::GenerateKeyPair), ElementsAre("Error: set domain error"));
    EXPECT_EQ(free(), before);
    EXPECT_EQ(manager.Outline(), outline);
}

TEST_F(CardOSM4EC, GeneratesP256KeysAndImportsThemFromOpenSsl) {
    // The test verifies the signature with the public key that the card gives.
    const std::string generated = Generate("ECC", "ANSIp256r1");
    Sign({generated, "ECC private key"});
    // Starts as true so that the test also fails if the callback is never called.
    bool offersEncryption = true;
    manager.user.privateKeyTest = [&](PrivateKeyTest& test) { offersEncryption = test.GetOptions().offersEncryption; };
    manager.Select({generated, "ECC private key"});
    EXPECT_THAT(manager.RunFromContextMenu(Command::CheckPrivateKey), IsEmpty());
    EXPECT_FALSE(offersEncryption) << "the check of an EC key only signs";
    // The callback refers to a local variable and is meant for the one check above, so it is
    // removed before the later steps.
    manager.user.privateKeyTest = nullptr;

    const OpenSslKey own = OpenSslKey::Ec("prime256v1");
    EXPECT_THAT(ImportPair(own, "Imported EC"), ElementsAre(StartsWith(kRegistrationOffer)));
    const std::string imported = manager.FirstReader().children.back()->text;
    ExpectTreeTrueToCard();
    // ECDSA normally uses a fresh random value for each signature, so two signatures of one text
    // differ. OpenSSL therefore verifies the card's signature instead of comparing it with its
    // own.
    EXPECT_TRUE(own.Verifies("SHA1", Blob("text"), Sign({imported, "ECC private key"})));

    // The imported key is described as the generated one is: it signs and does not decrypt.
    const auto token = test::OpenToken<tul::M4zrECProfile>();
    size_t keys = 0;
    // The index of a directory entry is also the index under which its key information is read, so
    // entries of other types have to be skipped first.
    for (size_t index = 0; index < tul::zrProfile::kEntryCount; ++index) {
        if (token->GetDirectoryEntry(index).type != tul::ProfileObjectType::PrivateKey) continue;
        const tul::AttributeList attributes = token->ReadPrivateKeyInfo(index).attributes;
        EXPECT_EQ(attributes.GetAttribute(CKA_SIGN), Blob{0x01});
        EXPECT_EQ(attributes.GetAttribute(CKA_DECRYPT), Blob{0x00});
        ++keys;
    }
    // One generated and one imported key. Without the count, a loop that found no private key
    // would pass.
    EXPECT_EQ(keys, 2u);
}

// The tree shows what the manager believes and the snapshot what the card holds; both have to be
// unchanged after the refusal. The snapshot is taken after the fixture's login, so that step
// cannot make a difference.
TEST_F(CardOSM4EC, RefusesACurveThatTheCardCannotHoldBeforeItWrites) {
    const Messages before = manager.Outline();
    const sim::Bytes state = card->Snapshot();
    EXPECT_THAT(ImportPair(OpenSslKey::Ec("secp521r1"), "Too large"), ElementsAre("Error: unsupported curve"));
    EXPECT_EQ(manager.Outline(), before);
    EXPECT_TRUE(card->Snapshot() == state);
}

/// A V4 card that the library has personalised, whose card PIN is the 8-byte SO PIN.
struct PersonalisedCardOS : testing::TestWithParam<const char*>, CardOSBench {
    // The profile is installed without the manager, so the card is reset and the token opened
    // before the tree is recorded. Recorded earlier, the outline would not describe the
    // personalised card.
    PersonalisedCardOS() : CardOSBench(GetParam()) {
        test::InstallCardOSZr();
        reader->ResetByAnotherHandle();
        EXPECT_THAT(manager.Run(Command::OpenToken), IsEmpty());
        outline = manager.Outline();
    }

    // Runs the command with these answers to the card PIN question; an empty list cancels it.
    // Answers for the profile dialog are queued separately by the caller, and with none queued
    // that dialog is cancelled too.
    Messages Recreate(std::deque<std::string> cardPins) {
        manager.user.texts = std::move(cardPins);
        return manager.Run(Command::CreateTokenProfile);
    }

    // The tree of the card before a test touches it, for comparison after a failed erase.
    Messages outline;
};

TEST_P(PersonalisedCardOS, IsErasedWithTheShortCardPinItWasGiven) {
    manager.user.profiles = {Typed()};
    // The installed card takes the 8-byte SO PIN although the dialog enters a ten-digit card PIN.
    // The second round below therefore needs kCardPin.
    EXPECT_THAT(Recreate({std::string(test::kSoPin)}), IsEmpty());
    EXPECT_EQ(manager.user.textQuestion.message, "Input card PIN to erase the current profile");
    EXPECT_TRUE(manager.user.textQuestion.masked);
    EXPECT_EQ(manager.Params().at("Label"), "Jo's card");

    // The new card PIN erases it in turn.
    manager.user.profiles = {Typed()};
    EXPECT_THAT(Recreate({kCardPin}), IsEmpty());
}

TEST_P(PersonalisedCardOS, KeepsEveryFileAfterAWrongCardPinAndSpendsNoTryOnCancel) {
    const sim::Bytes state = card->Snapshot();
    // No answer is queued, so the PIN question is cancelled. The unchanged snapshot shows that no
    // PIN reached the card, and the empty rows show that the profile dialog did not open.
    EXPECT_THAT(Recreate({}), IsEmpty());
    EXPECT_TRUE(card->Snapshot() == state);
    EXPECT_THAT(manager.user.profileRows, IsEmpty());

    EXPECT_THAT(Recreate({"1234567"}), ElementsAre(kCannotErase));
    EXPECT_THAT(manager.user.profileRows, IsEmpty());
    // Reads the card afresh, so that the comparison is not made with a tree the manager merely
    // kept.
    Reopen();
    EXPECT_EQ(manager.Outline(), outline);

    EXPECT_THAT(Recreate({std::string(test::kSoPin)}), IsEmpty()) << "the wrong PIN has left the right one working";
    // Cancelling the dialog leaves the card blank.
    EXPECT_THAT(manager.Outline(), ElementsAre(kTokenNotPresent));
    // The card PIN erases the card before the profile dialog opens, so cancelling at that later
    // point does not bring the old profile back.
    EXPECT_EQ(test::OpenCardOS<tul::CardOS>()->GetTokenProfileType(), tul::TokenProfileType::Empty);
}

// A card that fails the question for its profile may hold one: the user hears its error, and neither the card PIN nor
// the profile dialog is asked for.
TEST_P(PersonalisedCardOS, ErasesNothingOnACardThatFailsTheQuestionForItsProfile) {
    const sim::Bytes state = card->Snapshot();
    // Makes the card answer commands that begin with these bytes with an error status, so the
    // manager cannot tell whether a profile is there.
    card->InjectOn("00ca0182", sim::fault::Status(tul::sw::NoDiagnosis));
    manager.user.profiles = {Typed()};
    // The error is the chip's own.
    EXPECT_THAT(Recreate({}), ElementsAre(testing::AllOf(testing::StartsWith("Error: "),
                                                         testing::Not(testing::HasSubstr("Cannot create Profile")))));
    EXPECT_THAT(manager.user.textQuestion.caption, IsEmpty()) << "no card PIN asked for";
    // A dialog that opens takes its answer from the queue, so the one still left shows that none
    // did.
    EXPECT_EQ(manager.user.profiles.size(), 1u) << "the profile dialog has opened";
    manager.user.profiles.clear();
    card->ClearFaults();
    EXPECT_TRUE(card->Snapshot() == state);
}

// The EC chip is left out: once it has a profile, the command that these tests run is disabled on
// it.
INSTANTIATE_TEST_SUITE_P(Chips, PersonalisedCardOS, testing::Values("cardos-v4", "cardos-m4"));

TEST(CardOSV4, OffersTheMinimumUserPinLengthForPKCS15AndGivesItToTheInstaller) {
    CardOSBench bench("cardos-v4");
    // Typed() runs first because it fills in the form, user PIN included; the later calls replace
    // single fields. The 14-digit PIN and its confirmation have to be changed together.
    bench.manager.user.profiles = {[](ProfileEntries& entries) {
        Typed(kPkcs15Profile)(entries);
        entries.Set(ProfileField::MinimumUserPinLength, "6");
        entries.Set(ProfileField::UserPin, "12345678901234").Set(ProfileField::UserPinConfirm, "12345678901234");
    }};
    EXPECT_THAT(bench.manager.Run(Command::CreateTokenProfile), IsEmpty());
    EXPECT_THAT(bench.Offered(ProfileField::MinimumUserPinLength), ElementsAre("4", "5", "6", "7", "8"));
    EXPECT_EQ(bench.manager.Tree().GetSelectedObject()->GetToken()->GetProfileName(), "PKCS15HiPathToken");
    EXPECT_TRUE(bench.manager.IsEnabled(Command::CreateTokenProfile));
    // Read back from the card, which shows that the chosen "6" reached the installed token and not
    // only the dialog.
    EXPECT_EQ(test::OpenToken<tul::PKCS15HiPathToken>()->GetUserPinLengths().min, 6u);
    EXPECT_THAT(bench.manager.Login("12345678901234"), IsEmpty());
    // Unlike the zr layout, it offers 768-bit keys.
    bench.manager.user.keyChoices = {{"RSA", "768"}};
    EXPECT_THAT(bench.manager.Run(Command::GenerateKeyPair), IsEmpty());
    EXPECT_THAT(bench.manager.user.keyTable.at(0).parameters, ElementsAre("512", "768", "1024"));

    // The HiPath token is erased with its card PIN, like a zr token.
    bench.manager.user.texts = {kCardPin};
    bench.manager.user.profiles = {Typed()};
    EXPECT_THAT(bench.manager.Run(Command::CreateTokenProfile), IsEmpty());
    EXPECT_EQ(bench.manager.Tree().GetSelectedObject()->GetToken()->GetProfileName(), "CardOSV4zrProfile");
}

TEST(CardOSV4, LeavesTheCardInManufacturingWithoutThePackageFile) {
    CardOSBench bench("cardos-v4");
    // Takes the package files away before the profile is created, so the failure comes in the
    // middle of the installation.
    std::filesystem::remove_all(bench.sandbox.Path("images"));
    EXPECT_THAT(bench.CreateProfile(), ElementsAre("Error: Cannot create Profile\n(wrong token or token absent?)"));
    EXPECT_EQ(test::OpenCardOS<tul::CardOS>()->CheckPhase(), tul::CardOSLifeCycle::Manufacturing);
}

TEST(CardOSV4, OffersLargeKeysWithTheRsa2048Package) {
    CardOSBench bench("cardos-v4");
    // The package box is ticked before Typed() fills in the rest of the same entries.
    bench.manager.user.profiles = {[](ProfileEntries& entries) { Typed()(entries.Check(ProfileField::LoadRsa2048)); }};
    EXPECT_THAT(bench.manager.Run(Command::CreateTokenProfile), IsEmpty());
    EXPECT_THAT(bench.manager.Login(test::kUserPin), IsEmpty());
    bench.manager.user.keyChoices = {{"RSA", "2048"}};
    EXPECT_THAT(bench.manager.Run(Command::GenerateKeyPair), IsEmpty());
    EXPECT_THAT(bench.manager.user.keyTable.at(0).parameters, ElementsAre("512", "1024", "1536", "2048"));
    // An RSA signature is as long as the modulus: 2048 / 8 = 256 bytes. So the key really has the
    // size that was chosen.
    EXPECT_EQ(bench.Sign({bench.manager.FirstReader().children.back()->text, "RSA private key"}).size(), 256u);
}

TEST(CardOSV4, OffersThePackagesThatItsVersionTakes) {
    using enum ProfileField;
    // By the version byte that the card gives: V4.2, V4.2B twice, V4.3.
    const std::pair<const char*, std::vector<ProfileField>> versions[] = {
        {"06", {LoadCns, LoadMoc, LoadRsa2048}}, {"09", {LoadCns}}, {"0a", {LoadCns}}, {"07", {}}};
    for (const auto& [version, offered] : versions) {
        // A new bench for each version, so that neither the card nor its injected reply carries
        // over to the next.
        CardOSBench bench("cardos-v4");
        // Replaces the card's answer to the version query. For "06" the reply is c8 06 followed by
        // the success status 90 00.
        bench.card->InjectOn("00ca018202", sim::fault::Reply(sim::Hex(std::string("c8") + version + "9000")), 100);
        std::vector<ProfileField> shown;
        bench.manager.user.profileForm = [&](const ProfileForm& form) {
            ProfileEntries entries = form.InitialEntries();
            // The rows depend on the entries, so the CNS profile is chosen before they are asked
            // for.
            entries.Set(Profile, kCnsProfile);
            for (const ProfileRow& row : form.Rows(entries)) {
                if (row.shown && row.kind == ProfileRow::Kind::CheckBox && row.field != CreateNetlink) {
                    shown.push_back(row.field);
                }
            }
        };
        EXPECT_THAT(bench.manager.Run(Command::CreateTokenProfile), IsEmpty());
        EXPECT_EQ(shown, offered) << version;
    }
}

TEST(CardOSV4, ReportsACardErrorInThePackageQuery) {
    CardOSBench bench("cardos-v4");
    EXPECT_THAT(bench.CreateProfile(), IsEmpty());
    EXPECT_THAT(bench.manager.Login(test::kUserPin), IsEmpty());
    // Fails the query that the key dialog needs for its list of sizes. The second run below
    // succeeds with no call to ClearFaults, so the fault is used up by the first.
    bench.card->InjectOn("00ca0188", sim::fault::Status(0x6f00));
    EXPECT_THAT(bench.manager.Run(Command::GenerateKeyPair), ElementsAre(StartsWith("Error: load executable error")));
    bench.manager.user.keyChoices = {{"RSA", "1024"}};
    EXPECT_THAT(bench.manager.Run(Command::GenerateKeyPair), IsEmpty());
    EXPECT_THAT(bench.manager.user.keyTable.at(0).parameters, ElementsAre("512", "1024"));
}

TEST(CardOSV4, OffersNoCardPinThatAnotherKindOfProfileDialogWasFilledInWith) {
    // The remembered card PIN outlives a dialog and a bench. It is cleared here so that earlier
    // tests have no influence, and again at the end for the tests that follow.
    ForgetCardPin();
    // Its card PIN is ten characters long, like kCardPin, so length alone cannot be the reason why
    // the PIN is not offered to the CardOS dialog.
    const CreateProfileDlg other(CreateProfileDlg::Options{.profiles = {kCorporateProfile},
                                                           .serialMaxLength = 16,
                                                           .cardPinLength = 10,
                                                           .soPin = {1, 16},
                                                           .userPin = {1, 16}});
    ProfileEntries typed = other.InitialEntries();
    test::TypedProfile(kCorporateProfile, "9876543210")(typed);
    // Entries that were refused would not count as a filled-in dialog, and the test would then
    // prove nothing.
    ASSERT_TRUE(other.Check(typed).AllMet());

    CardOSBench bench("cardos-v4");
    // Differs from an empty text, so a dialog that never opened is not mistaken for one that
    // offered no PIN.
    std::string offered = "none asked";
    bench.manager.user.profiles = {[&](ProfileEntries& entries) {
        // Read before Typed() overwrites the field with its own card PIN.
        offered = entries.Text(ProfileField::CardPin);
        Typed()(entries);
    }};
    EXPECT_THAT(bench.manager.Run(Command::CreateTokenProfile), IsEmpty());
    EXPECT_EQ(offered, "");
    ForgetCardPin();
}

TEST(CardOSV4HiPath, DeletesTheSecretKeyThatItIsAskedToAndKeepsTheOther) {
    test::TokenBench bench("cardos-v4-hipath");
    bench.Reopen();
    bench.manager.Select("Secret Keys");
    bench.manager.user.secretKeys = {{"DES", tul::hex2blob("0123456789abcdef")}};
    EXPECT_THAT(bench.manager.RunFromContextMenu(Command::StoreSecretKey), IsEmpty());
    // The command works on the selected node, and storing the first key may have moved the
    // selection.
    bench.manager.Select("Secret Keys");
    bench.manager.user.secretKeys = {{"TripleDES", tul::hex2blob("0123456789abcdeffedcba9876543210")}};
    EXPECT_THAT(bench.manager.RunFromContextMenu(Command::StoreSecretKey), IsEmpty());

    EXPECT_THAT(bench.Delete({"Secret Keys", "DES key"}), IsEmpty());
    auto token = test::OpenToken<tul::PKCS15HiPathToken>();
    // Stops the test here if the count is wrong, since the next line reads the object at index 0.
    ASSERT_EQ(token->GetPKCS15SecretKeyObjCount(), 1u);
    EXPECT_EQ(token->GetPKCS15SecretKeyObj(0)->keyType, tul::PKCS15SecretKeyObject::Type::DES3);
    bench.ExpectTreeTrueToCard();
    // Contains compares whole lines, leading spaces included, so the line of the remaining key
    // does not match by accident.
    EXPECT_THAT(bench.manager.Outline(), testing::Not(testing::Contains("  DES key")));
}

}  // namespace
}  // namespace manager
