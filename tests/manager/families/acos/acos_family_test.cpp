/*
 * Personalises blank simulated ACOS cards through the manager and works with cards that hold one
 * or two applications. The first fixture fills in the profile form and checks the card through
 * separate connections; the second opens a card whose EC keys live in an application apart from
 * the main one. Which application is selected is state on the card, so the tests that reach below
 * the manager select one explicitly before they read or write. Retry counts and the initial user
 * PIN come from settings, which must be in place before a profile is created.
 */
#include "lib/core/conversions.h"
#include "lib/os/acos/acos_os.h"
#include "lib/tokens/zr/acos/acos_zr_profile.h"
#include "manager/shell/commands/item_data.h"
#include "sim/acos/acos_card.h"
#include "tests/manager/families/token_bench.h"

namespace manager {
namespace {

using test::kRegistrationOffer;
using test::Messages;
using test::OpenSslKey;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

constexpr char kSoPin[] = "87654321";
// The profile form has no entry for a user PIN; this is the one that a newly made profile starts
// with.
constexpr char kInitialUserPin[] = "47385926";
constexpr char kWithECApplication[] = "corporate profile(RSA and ECC)";
constexpr char kCannotCreate[] = "Error: Cannot create Profile\n(wrong token or token absent?)";

// Has the signature of a token reader but throws for whatever token it is given. The token is
// owned by the parameter and is released as the exception leaves.
std::unique_ptr<tzToken> ReadNoToken(std::unique_ptr<tul::IToken> /*cardToken*/) {
    throw std::bad_cast();
}

/// As for a card whose profile the manager does not read: the reader's commands are those of its card.
const Families& WithoutTokens() {
    // Built once, on the first call, and kept until the program ends, so a manager may go on using
    // the returned reference.
    static const Families families = [] {
        Families all = KnownFamilies();
        all.tokens = {};
        all.otherTokens = &ReadNoToken;
        return all;
    }();
    return families;
}

struct AcosPersonalisation : testing::Test, test::CardBench {
    AcosPersonalisation() : CardBench("blank-acos") { manager.Expand(); }

    Messages Personalise(std::string_view profile, std::string_view transportPin = sim::acos::kTransportPin) {
        // The captured views copy no text. That is enough here, because the entries are filled in
        // during the Run below, while the caller's strings still exist.
        manager.user.profiles = {[=](ProfileEntries& entries) {
            entries.Set(ProfileField::Profile, profile).Set(ProfileField::TransportPin, transportPin);
            entries.Set(ProfileField::SOPin, kSoPin).Set(ProfileField::SOPinConfirm, kSoPin);
            // The first byte, 0xC1, is "A" (0x41) with the top bit set, and the card is later
            // expected to hold "ACME-7", so that bit must be dropped on the way. The literal is
            // split because the "C" that follows would otherwise be read as a further digit of the
            // hexadecimal escape.
            entries
                .Set(ProfileField::SerialNumber,
                     "\xc1"
                     "CME-7")
                .Set(ProfileField::Label, "Office");
        }};
        return manager.Run(Command::CreateTokenProfile);
    }

    // Asks the card through a fresh connection, independent of what the manager believes to be on
    // it.
    tul::TokenProfileType ProfileOnCard() { return test::OpenCardOS<tul::ACOS>()->GetTokenProfileType(); }

    // As a member it is built after the bench that supplies the reader and the card, and destroyed
    // before it.
    test::HeadlessManager manager;
};

TEST_F(AcosPersonalisation, InstallsEitherProfileOnceAndOpensIt) {
    using Sizes = std::vector<std::string>;
    const struct {
        std::string_view profile;
        tul::TokenProfileType type;
        bool ecChip;
        // Null leaves the setting untouched. The row that changes it comes last, so the default of
        // three still holds for the rows before it.
        const char* retrySetting;
        int32_t tries;
        std::vector<std::pair<std::string, Sizes>> keyPairs;
    } rows[] = {
        {kCorporateProfile, tul::TokenProfileType::Corporate, false, nullptr, 3, {{"RSA", {"1024"}}}},
        {kWithECApplication,
         tul::TokenProfileType::AcosZrRsaEcc,
         false,
         nullptr,
         3,
         {{"ECC", {"192", "224", "256"}}, {"RSA", {"1024", "2048"}}}},
        // A chip that makes EC keys in the main application.
        {kCorporateProfile, tul::TokenProfileType::Corporate, true, "10", 10, {{"ECC", {"160", "192", "256"}}}},
    };
    // Builds a change to a form that is otherwise valid. The text is captured by value, as it has
    // to outlive this call.
    const auto serial = [](std::string text) {
        return [=](ProfileEntries& e) { e.Set(ProfileField::SerialNumber, text); };
    };
    const auto soPin = [](std::string pin) {
        return [=](ProfileEntries& e) { e.Set(ProfileField::SOPin, pin).Set(ProfileField::SOPinConfirm, pin); };
    };
    for (const auto& row : rows) {
        // The reader shows the ATR of the card before, so wait for the removal first.
        reader->Remove();
        manager.WaitUntil([&] { return !manager.Params().contains("ATR"); });
        // The setting has to be there before the profile is made, since that is when the card
        // receives its retry count.
        if (row.retrySetting) sandbox.Set("USER_PIN_RETRY_COUNTER", row.retrySetting);
        reader->Insert(sim::acos::MakeBlankCard({.ecKeys = row.ecChip}));
        manager.WaitUntil([&] { return manager.Params().contains("ATR"); });
        // Each change is paired with whether the form may then be accepted. The limits are tried
        // from both sides: 16 characters pass and 17 do not for the serial number, while the SO
        // PIN takes 6 to 8 and refuses 5 and 9.
        manager.user.profileVariants = {{serial(std::string(16, '1')), true},
                                        {serial(std::string(17, '1')), false},
                                        {soPin("123456"), true},
                                        {soPin("12345"), false},
                                        {soPin("12345678"), true},
                                        {soPin("123456789"), false}};
        EXPECT_THAT(Personalise(row.profile), IsEmpty());
        EXPECT_THAT(manager.user.profileRows.front().choices, ElementsAre(kCorporateProfile, kWithECApplication));
        EXPECT_EQ(manager.Params().at("Profile"), row.profile);
        EXPECT_EQ(manager.Params().at("Label"), "Office");
        EXPECT_EQ(ProfileOnCard(), row.type);

        const auto token = test::OpenToken<tul::zrProfile>();
        EXPECT_EQ(token->ReadTokenInfo().serialNumber, "ACME-7");
        // The user PIN has the tries of the setting, or three.
        const auto tryWrongPin = [&](int32_t times) {
            for (int32_t i = 0; i < times; ++i)
                EXPECT_THROW(token->VerifyUserPin(tul::Blob("00000000")), tul::Exception);
        };
        // Leaves exactly one try, two wrong PINs out of three or nine out of ten, so the correct
        // PIN must still pass. Its success restores the full count, which the last lines of the
        // loop depend on.
        tryWrongPin(row.tries - 1);
        EXPECT_NO_THROW(token->VerifyUserPin(tul::Blob(kInitialUserPin)));
        EXPECT_THAT(manager.Login(kInitialUserPin), IsEmpty());
        EXPECT_THAT(manager.Run(Command::GenerateKeyPair), IsEmpty());  // and cancelled
        std::vector<std::pair<std::string, Sizes>> offered;
        // The table was filled when the question was asked, so it can be read even though the
        // question was cancelled.
        for (const KeyAlgorithmChoice& choice : manager.user.keyTable)
            offered.emplace_back(choice.name, choice.parameters);
        EXPECT_EQ(offered, row.keyPairs);

        manager.Select(test::SimulatedReader::kName);
        EXPECT_FALSE(manager.IsEnabled(Command::CreateTokenProfile));
        EXPECT_FALSE(manager.IsEnabled(Command::ChangeSOPin));
        // Its PKCS#12 import takes no EC key.
        EXPECT_EQ(manager.IsEnabled(Command::ImportPKCS12), !row.ecChip);
        // The reader offers the command only for a blank card, but another program may have been quicker.
        test::HeadlessManager unreadable(WithoutTokens());
        unreadable.Expand();
        unreadable.Select(test::SimulatedReader::kName);
        tzTreeItemData& slot = *unreadable.Tree().GetSelectedSlotItemData();
        EXPECT_FALSE(slot.OnCommand(Command::CreateTokenProfile));
        EXPECT_EQ(slot.GetErrorText(), "profile existed already");
        // Comes last because it blocks the PIN: after the full number of wrong tries even the
        // correct one is refused. One try more or less on the card would fail either here or at
        // the earlier check.
        tryWrongPin(row.tries);
        EXPECT_THROW(token->VerifyUserPin(tul::Blob(kInitialUserPin)), tul::Exception);
    }
}

TEST_F(AcosPersonalisation, LeavesTheCardBlankWhenAValueIsRefused) {
    const sim::Bytes blank = card->Snapshot();
    // Sixteen characters, the right length, but the last is no hexadecimal digit. The form lets it
    // through, and the conversion refuses it before the card is changed.
    EXPECT_THAT(Personalise(kCorporateProfile, "a1b2c3d4e5f6071g"), ElementsAre("Error: unexpected character"));
    EXPECT_TRUE(card->Snapshot() == blank);
    EXPECT_THAT(Personalise(kCorporateProfile, "not hex"), ElementsAre("Error: unexpected character"));
    EXPECT_TRUE(card->Snapshot() == blank);
    // Refused before the transport PIN is presented, whose tries are thus all there.
    sandbox.Set("DEFAULT_USER_PIN", "123456789");
    // The default user PIN now has nine digits and is refused. The equal snapshot shows that the
    // card was not written to, not even its retry counter.
    EXPECT_THAT(Personalise(kWithECApplication), ElementsAre(kCannotCreate));
    EXPECT_TRUE(card->Snapshot() == blank);

    sandbox.Set("DEFAULT_USER_PIN", kInitialUserPin);
    // With a usable default PIN again, the wrong transport PIN is the only obstacle left. It does
    // reach the card, so the check is that no profile was made, not that every byte is the same.
    EXPECT_THAT(Personalise(kWithECApplication, "0011223344556677"), ElementsAre(kCannotCreate));
    EXPECT_EQ(ProfileOnCard(), tul::TokenProfileType::Unknown);
    EXPECT_THAT(manager.Run(Command::CreateTokenProfile), IsEmpty());  // and cancelled
    EXPECT_EQ(ProfileOnCard(), tul::TokenProfileType::Unknown);
}

struct AcosWithECApplication : testing::Test, test::TokenBench {
    AcosWithECApplication() : TokenBench("acos-zr-ecc") { Reopen(); }
};

TEST_F(AcosWithECApplication, KeepsEachKeyInItsApplication) {
    EXPECT_EQ(manager.Params().at("Profile"), kWithECApplication);
    manager.Select(test::SimulatedReader::kName);
    // None of these commands may be offered on this card, and the number printed on failure tells
    // which one was.
    for (const Command command : {Command::CreateData, Command::GenerateSecretKey, Command::StoreSecretKey,
                                  Command::Delete, Command::ChangeSOPin, Command::CreateTokenProfile}) {
        EXPECT_FALSE(manager.IsEnabled(command)) << static_cast<int>(command);
    }

    tzToken& token = *manager.Tree().GetSelectedSlotItemData()->GetToken();
    // The algorithm name decides which application makes the key, so a name that belongs to
    // neither gives no container and an error text.
    EXPECT_EQ(token.GenerateKeyPair("DSA", "1024"), nullptr);
    EXPECT_EQ(token.GetErrorText(), "Unknown algorithmus!");
    const std::string rsa = Generate("RSA", "2048");
    EXPECT_THAT(manager.user.keyTable,
                ElementsAre(testing::Field(&KeyAlgorithmChoice::parameters, ElementsAre("192", "224", "256")),
                            testing::Field(&KeyAlgorithmChoice::parameters, ElementsAre("1024", "2048"))));
    const std::string ec = Generate("ECC", "256");
    manager.Select({ec, "ECC public key"});
    EXPECT_TRUE(manager.Params().contains("Curve Name"));
    // An EC key is tested with SHA1 alone, an RSA key in the dialog for RSA keys.
    std::vector<std::string> tests;
    // Called in place of the test dialog. The type of the test tells which dialog it would have
    // been, and the hashes on offer are appended, which gives "EC: SHA1" for the EC key.
    manager.user.privateKeyTest = [&](PrivateKeyTest& test) {
        std::string hashes = dynamic_cast<TestPrivateECKeyDlg*>(&test) ? "EC:" : "RSA:";
        for (const HashChoice& hash : test.GetOptions().hashes) hashes += std::string(" ") + hash.shownName;
        tests.push_back(hashes);
    };
    for (const auto& key : {std::pair{ec, "ECC private key"}, std::pair{rsa, "RSA private key"}}) {
        manager.Select({key.first, key.second});
        EXPECT_THAT(manager.RunFromContextMenu(Command::CheckPrivateKey), IsEmpty());
    }
    EXPECT_THAT(tests, ElementsAre("EC: SHA1", StartsWith("RSA:")));
    // The callback holds a reference to the local list above, while the manager belongs to the
    // fixture and outlives it.
    manager.user.privateKeyTest = nullptr;
    manager.user.selfSignWizard = [](tul::IKey& key) { return test::SelfSignedCertificate(key, "Generated"); };
    manager.Select({rsa, "RSA public key"});
    EXPECT_THAT(manager.RunFromContextMenu(Command::CreateSelfSignedCertificate), IsEmpty());
    const OpenSslKey imported = OpenSslKey::Rsa(1024);
    EXPECT_THAT(ImportPair(imported, "Imported"), ElementsAre(StartsWith(kRegistrationOffer)));
    // The imported container was added last and is therefore the reader's last child. Its text is
    // kept so that it can still be found once the EC container has been deleted.
    const std::string importedContainer = manager.FirstReader().children.back()->text;
    ExpectTreeTrueToCard();

    EXPECT_THAT(Delete({ec}), IsEmpty());
    ExpectTreeTrueToCard();
    // Both RSA keys are used after the EC container is gone, which shows that the deletion touched
    // neither of them. The generated key is checked through the certificate stored with it.
    EXPECT_TRUE(OpenSslKey::FromCertificate(ValueOf({rsa, ""}))
                    .Verifies("SHA1", tul::Blob("text"), Sign({rsa, "RSA private key"})));
    // The private key is known here, and this kind of RSA signature has no random part, so the
    // card must produce the very same bytes as OpenSSL.
    EXPECT_EQ(Sign({importedContainer, "RSA private key"}), imported.Sign("SHA1", tul::Blob("text")));
}

TEST(AcosTokens, NameTheirProfileKind) {
    for (const auto& [kind, profile] : {std::pair{"acos-zr", kCorporateProfile}, std::pair{"acos-klvd", "KLVD profile"},
                                        std::pair{"acos-zr-ecc", kWithECApplication}}) {
        test::TokenBench bench(kind);
        bench.Reopen();
        EXPECT_EQ(bench.manager.Params().at("Profile"), profile) << kind;
    }
}

TEST_F(AcosWithECApplication, ShowsTheCertificatesOfBothApplicationsAndStoresNewOnesInTheMain) {
    using Type = tul::ProfileObjectType;
    const tul::Blob other = OpenSslKey::Rsa(1024).Certificate("Other application");
    {
        // A certificate of no key in the EC application, at the entry number of the main container's certificate.
        const auto profile = test::OpenToken<tul::ACOSzrECCProfile>();
        profile->SelectMainApplication();
        // The entry number of the certificate that belongs to the first container of the main
        // application, which the EC application is to use as well.
        const size_t held = profile->ReadContainerInfo(profile->FindEntries(Type::Container).front()).certificateIndex;
        // Entry numbers count within one application. The PIN is presented after the switch, ahead
        // of the writes that follow.
        profile->SelectECCApplication();
        profile->VerifyUserPin(tul::Blob(test::kUserPin));
        std::vector<size_t> fillers;
        // Writes copies until one lands on the wanted number. If the writes return 1, 2 and 3 and
        // held is 3, then 1 and 2 are fillers.
        for (size_t index = 0; index != held;) {
            index = profile->WriteCertificate({}, other);
            fillers.push_back(index);
        }
        // The last number is the wanted one; taking it off the list spares it from the deletion
        // below.
        fillers.pop_back();
        for (const size_t index : fillers) profile->DeleteObj(index);
    }
    Reopen();
    EXPECT_THAT(manager.Outline(), testing::Contains("  cn=Other application"));

    // Also after work in the EC application.
    Generate("ECC", "256");
    const tul::Blob free = OpenSslKey::Rsa(1024).Certificate("Free");
    EXPECT_THAT(ImportCertificate(free), IsEmpty());
    ExpectTreeTrueToCard();
    const auto profile = test::OpenToken<tul::ACOSzrECCProfile>();
    // Looks in the main application alone: the new certificate would be missing from this list if
    // it had been stored beside the EC keys.
    profile->SelectMainApplication();
    std::vector<tul::Blob> main;
    for (const size_t index : profile->FindEntries(Type::Certificate)) main.push_back(profile->ReadCertificate(index));
    EXPECT_THAT(main, Contains(free));
}

// Its record, not a private key, tells in which application a container lies: one that a failed deletion has left
// without its private key is deleted all the same, with its certificate, and nothing else with it.
TEST_F(AcosWithECApplication, DeletesAContainerThatNamesNoPrivateKey) {
    {
        // The inner scope closes this connection before the manager reads the card again.
        const auto profile = test::OpenToken<tul::ACOSzrECCProfile>();
        profile->SelectECCApplication();
        profile->VerifyUserPin(tul::Blob(test::kUserPin));
        tul::ContainerInfoRecord keyless;
        keyless.name = "Keyless";
        tul::CertificateInfoRecord left;
        left.label = "Left";
        // The certificate is written first because the container record has to carry its number.
        // The record gets no private key, which is the state under test.
        keyless.certificateIndex =
            static_cast<uint32_t>(profile->WriteCertificate(left, OpenSslKey::Ec().Certificate("Left")));
        profile->WriteContainer(keyless);
    }
    Reopen();
    // Neither data objects nor secret keys are read.
    const std::vector<std::string> shown = manager.Outline();
    // An ASSERT, as the deletion below makes sense only if the keyless container is listed, with
    // its certificate beneath it.
    ASSERT_THAT(shown, ElementsAre("Certificates", "Secret Keys", "Container: Demo key", "  cn=Demo key",
                                   "  RSA public key", "  RSA private key", "Container: Keyless", "  cn=Left"));
    EXPECT_THAT(Delete({"Container: Keyless"}), IsEmpty());
    Reopen();
    // Read anew from the card: the keyless container and its certificate are gone, and all that
    // belongs to the demo key in the other application is still there.
    EXPECT_THAT(manager.Outline(), ElementsAre("Certificates", "Secret Keys", "Container: Demo key", "  cn=Demo key",
                                               "  RSA public key", "  RSA private key"));
}

}  // namespace
}  // namespace manager
