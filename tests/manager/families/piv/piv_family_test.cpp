/*
 * Drives the manager against two kinds of simulated PIV card and compares its tree, parameters and
 * messages with what the card and OpenSSL say. A test scripts the user's answers in manager.user,
 * runs a command through the helpers of PivBench and matches the returned messages, in which
 * questions and errors stand in the order in which they came up. Writes take an administration key
 * besides the login, so the helpers put adminKey among the typed texts. Changes made behind the
 * manager's back go through a second token on the same card or straight into the simulated
 * application. A test logs in first unless it is about what shows without a login.
 */
#include <gmock/gmock.h>

#include <optional>

#include "lib/core/conversions.h"
#include "lib/tokens/piv/piv_settings.h"
#include "manager/families/piv/dialogs.h"
#include "sim/piv/standard_card.h"
#include "tests/manager/families/token_bench.h"
#include "tests/support/piv_card.h"

namespace manager {
namespace {

using test::Messages;
using test::OpenSslKey;
using testing::Contains;
using testing::ElementsAre;
using testing::EndsWith;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

// Questions come back among the messages with this prefix, whether they were answered yes or no,
// so a test can tell from them that the manager has asked.
constexpr char kReplaceKey[] = "Confirm: Container with the same label already exists. Do you want to replace it?";
constexpr char kReplaceCertificate[] =
    "Confirm: The private key has already one certificate.\nDo you wish to replace it?";
constexpr char kAuthentication[] = "PIV Authentication Key";
constexpr char kSignature[] = "Digital Signature Key";
constexpr char kKeyManagement[] = "Key Management Key";

// What both fixtures share. Its helpers replace the scripted answers before each command, so that
// nothing left over from an earlier command is taken for an answer.
struct PivBench : testing::Test, test::TokenBench {
    PivBench(std::string_view kind, std::string_view key) : TokenBench(kind), adminKey(key) {}

    // The assertions leave this function alone and not the test that calls it: after a failed
    // login the test goes on and reports further failures.
    void LogIn() {
        ASSERT_THAT(manager.Expand(), IsEmpty());
        ASSERT_THAT(manager.Login(test::kUserPin), IsEmpty());
    }

    /// Runs a command that asks for the administration key.
    Messages Administer(Command command) {
        manager.user.texts = {adminKey};
        return manager.Run(command);
    }
    // The dialog offers names of keys where other families offer algorithms, so the name of the
    // slot is the first half of the choice. Without confirmations the call suits a free slot; over
    // a used one the manager asks first.
    Messages Generate(const std::string& name, std::deque<bool> confirmations = {}) {
        manager.user.keyChoices = {{name, "1024"}};
        manager.user.confirmations = std::move(confirmations);
        return Administer(Command::GenerateKeyPair);
    }
    // Sets the typed text itself instead of calling Administer, because ImportCertificate of the
    // bench runs the command.
    Messages Import(const Blob& certificate, std::deque<bool> confirmations = {}) {
        manager.user.texts = {adminKey};
        manager.user.confirmations = std::move(confirmations);
        return ImportCertificate(certificate);
    }
    Messages Update(std::string_view object, std::string_view value) {
        manager.user.texts = {adminKey};
        return TokenBench::Update(object, Blob(value));
    }

    // Children are indented by two spaces and the folders have other names, so the prefix at the
    // very start of a line leaves the containers alone, in the order of the tree.
    std::vector<std::string> Containers() const {
        std::vector<std::string> lines = manager.Outline();
        std::erase_if(lines, [](const std::string& line) { return !line.starts_with("Container "); });
        return lines;
    }
    // Rebuilds the key from the hexadecimal parameters on display, so it tests what the user sees.
    // It moves the selection to the public key's node, which matters to a command that runs next.
    OpenSslKey ShownPublicKey(const std::string& name) {
        manager.Select("public " + name);
        return OpenSslKey::FromRsaPublicKey(tul::hex2blob(manager.Params().at("Modulo")),
                                            tul::hex2blob(manager.Params().at("Public exponent")));
    }
    /// Whether OpenSSL accepts the key's signature for the public key that is shown.
    bool Signs(const std::string& name) { return ShownPublicKey(name).Verifies("SHA1", Blob("text"), Sign({name})); }

    // What the next command types. Tests overwrite it to play a user with a wrong, malformed or
    // differently written key.
    std::string adminKey;
    const OpenSslKey authority = OpenSslKey::Rsa(1024);
};

/// Our applet, with the demo key in slot 9A.
struct OwnPivCard : PivBench {
    OwnPivCard() : PivBench("piv", test::kPivAdminKey) {}

    // Reads the file anew at each call, so it sees what the manager has stored since.
    std::string StoredKey() const { return tul::LoadPIVAdminKey(keyPath); }

    // Worked out from the token on the card, which the base class must have set up by then; as a
    // member of the derived class it is initialised after that base.
    const std::string keyPath = tul::PIVAdminKeyPath(*test::OpenToken<tul::PIVToken>());
};

/// Another maker's card, with four keys and a retired one.
struct StandardPivCard : PivBench {
    StandardPivCard() : PivBench("piv-standard", sim::piv::kStandardAdministrationKey) {}

    // The cast to a reference throws std::bad_cast if the simulated card is of another class, so a
    // wrong kind of card shows at once.
    sim::Application& App() { return dynamic_cast<sim::NativeCard&>(*card).App(); }
};

TEST(PivKeyPairDialog, OffersTheFourKeysAnd2048BitsOnlyWhereThatIsTheLargestSize) {
    // The largest size is no upper bound on a growing list: 2048 adds "2048" to "1024", while 4096
    // leaves "1024" alone.
    const std::pair<size_t, std::vector<std::string>> kLengths[] = {
        {1024, {"1024"}}, {2048, {"1024", "2048"}}, {4096, {"1024"}}};
    for (const auto& [largest, lengths] : kLengths) {
        const PIVKeyPairGenDlg request(largest);
        EXPECT_EQ(request.caption, "RSA Key Name:");
        std::vector<std::string> names;
        for (const KeyAlgorithmChoice& row : request.table) {
            names.push_back(row.name);
            EXPECT_EQ(row.parameters, lengths) << largest;
        }
        EXPECT_THAT(names, ElementsAre(kAuthentication, kSignature, kKeyManagement, "Card Authentication Key"));
    }
}

TEST_F(OwnPivCard, ShowsTheDemoKeyAndEnablesWritingAfterLogin) {
    EXPECT_THAT(manager.Expand(), IsEmpty());
    EXPECT_THAT(
        manager.Outline(),
        ElementsAre("Certificates", "Data", "  Card Capability Container", "  Card Holder Unique Identifier",
                    "  Security Object", "  Card Holder Fingerprint I", "  Printed Information",
                    "  Card Holder Facial Image", "  Discovery Object", "Secret Keys",
                    "Container PIV Authentication Key", EndsWith("Demo key"), "  public PIV Authentication Key"));
    EXPECT_GT(std::stoi(manager.Params().at("Free Card Memory (in Bytes)")), 0);
    EXPECT_FALSE(manager.IsEnabled(Command::GenerateKeyPair));
    EXPECT_FALSE(manager.IsEnabled(Command::ImportCertificate));
    EXPECT_TRUE(manager.IsEnabled(Command::CheckPrivateKey) && manager.IsEnabled(Command::CreateTokenProfile));
    // The folder's menu lists the creation of data although the command is disabled, so the entry
    // and its state are checked apart.
    manager.Select("Data");
    EXPECT_THAT(manager.Tree().GetSelectedObject()->GetPopupMenu(),
                Contains(testing::Field(&MenuEntry::command, Command::CreateData)));
    EXPECT_FALSE(manager.IsEnabled(Command::CreateData));

    EXPECT_THAT(manager.Login(test::kUserPin), IsEmpty());
    // The limits of the PIN prompt must be those that the token itself reports, not constants of
    // the dialog.
    const tul::SizeRange pinLengths = test::OpenToken<tul::PIVToken>()->GetUserPinLengths();
    EXPECT_EQ(manager.user.pinRequest.limits.minimum, pinLengths.min);
    EXPECT_EQ(manager.user.pinRequest.limits.maximum, pinLengths.max);
    manager.Select(kAuthentication);
    EXPECT_EQ(manager.Params().at("Key size"), "2048 bits");
    EXPECT_EQ(manager.Params().at("Key type"), "RSA");
    EXPECT_EQ(manager.Params().at("ID"), "9a07");
    manager.Select("Security Object");
    // These stay disabled even after the login, with a data object selected.
    for (const Command command :
         {Command::Delete, Command::ChangeSOPin, Command::ImportPKCS12, Command::CreateData, Command::GenerateSecretKey,
          Command::StoreSecretKey, Command::CheckSecretKey, Command::DeleteAll}) {
        EXPECT_FALSE(manager.IsEnabled(command)) << static_cast<int>(command);
    }
}

TEST_F(OwnPivCard, KeepsANewKeyItsCertificatesAndData) {
    LogIn();
    // No confirmation is scripted and no message expected: the slot is free, so there is nothing
    // to replace.
    EXPECT_THAT(Generate(kSignature), IsEmpty());
    EXPECT_TRUE(manager.user.textQuestion.masked);
    // The prompt comes filled with the key that is already stored, and masked.
    EXPECT_EQ(manager.user.textQuestion.preset, Blob(test::kPivAdminKey));

    manager.user.selfSignWizard = [](tul::IKey& key) { return test::SelfSignedCertificate(key, "Myself"); };
    manager.Select(kSignature);
    EXPECT_THAT(Administer(Command::CreateSelfSignedCertificate), IsEmpty());
    EXPECT_THAT(manager.Outline(), Contains(EndsWith("Myself")));

    const Blob issued = ShownPublicKey(kSignature).Certificate("Issued", &authority);
    // The first answer agrees to replace the self-signed certificate, the second declines the
    // registration.
    EXPECT_THAT(Import(issued, {true, false}), ElementsAre(kReplaceCertificate, StartsWith(test::kRegistrationOffer)));
    EXPECT_THAT(manager.Outline(), Not(Contains(EndsWith("Myself"))));
    // The authority's own key is not on the card, so its certificate finds no container and is
    // refused without a question.
    EXPECT_THAT(Import(authority.Certificate("Stranger")), ElementsAre("Error: Error importing certificate."));

    EXPECT_THAT(Update("Printed Information", "Jo Ann"), IsEmpty());
    EXPECT_TRUE(manager.user.dataUpdateRequest.offersFile);

    ExpectTreeTrueToCard();
    Messages messages;
    // The modulus of a fresh request equals that of the issued certificate: two changes of
    // certificate have left the key pair as it was generated.
    EXPECT_EQ(Request({kSignature}, messages).value().Number("n"), OpenSslKey::FromCertificate(issued).Number("n"));
    EXPECT_EQ(ValueOf({"Container Digital Signature Key", ""}), issued);
    EXPECT_EQ(ValueOf({"Printed Information"}), Blob("Jo Ann"));
}

TEST_F(OwnPivCard, WritesWithTheAdministrationKeyAloneOnceTheCardNoLongerTakesTheCachedPin) {
    LogIn();
    // A second token changes the PIN, while the manager goes on holding the old one from its
    // login. The writes below must therefore succeed on the administration key alone.
    test::OpenToken<tul::PIVToken>()->ChangeUserPin(Blob(test::kUserPin), Blob("7654321"));
    EXPECT_THAT(Update("Security Object", "new"), IsEmpty());
    EXPECT_THAT(Generate(kSignature), IsEmpty());
    EXPECT_THAT(Containers(), Contains("Container Digital Signature Key"));
    EXPECT_EQ(ValueOf({"Security Object"}), Blob("new"));
}

TEST_F(OwnPivCard, AWrongAdministrationKeyGivesAMessageAndChangesNothing) {
    LogIn();
    const Blob certificate = ShownPublicKey(kAuthentication).Certificate("Issued", &authority);
    const sim::Bytes before = card->Snapshot();
    const std::vector<std::string> outline = manager.Outline();
    // Well formed, with 32 hexadecimal digits for 16 bytes, so it passes the check of its form and
    // is turned down by the authentication.
    adminKey = "00112233445566778899aabbccddeeff";
    const auto refusal = testing::AllOf(StartsWith("Error: "), testing::HasSubstr("Authentication failed"));

    // The question comes before the authentication, so the user agrees to the replacement first
    // and then reads the refusal.
    EXPECT_THAT(Generate(kAuthentication, {true}), ElementsAre(kReplaceKey, refusal));
    EXPECT_THAT(Import(certificate, {true}), ElementsAre(kReplaceCertificate, refusal));
    EXPECT_THAT(Update("Security Object", "new"), ElementsAre(refusal));
    // The node must not take over a value that the card has not.
    EXPECT_THAT(manager.Params(), Not(Contains(testing::Pair("Value (ASCII)", "new"))));
    manager.Select(kAuthentication);
    // The wizard hands back a certificate made beforehand, so the card need not sign and the
    // refusal can come from the write alone.
    manager.user.selfSignWizard = [&](tul::IKey&) -> std::optional<Blob> { return certificate; };
    manager.user.confirmations = {true};
    EXPECT_THAT(Administer(Command::CreateSelfSignedCertificate), ElementsAre(kReplaceCertificate, refusal));

    // Compares the whole content of the card, which also covers what the tree does not show.
    EXPECT_EQ(card->Snapshot(), before);
    // The same nodes must be there, though their order may have changed.
    EXPECT_THAT(manager.Outline(), testing::UnorderedElementsAreArray(outline));
    EXPECT_EQ(StoredKey(), test::kPivAdminKey);
}

TEST_F(OwnPivCard, StoresAnAdministrationKeyOnlyOnceTheCardHasAcceptedIt) {
    LogIn();
    // An empty text has a message of its own. "secret" is not hexadecimal, and "0x0123" leaves two
    // bytes after its prefix, too few for a Triple DES key.
    const std::pair<std::string, std::string> cases[] = {
        {"", "Error: Please input a key"},
        {"secret", "Error: Wrong Triple DES key"},
        {"0x0123", "Error: Wrong Triple DES key"},
    };
    for (const auto& [typed, message] : cases) {
        adminKey = typed;
        EXPECT_THAT(Administer(Command::GenerateKeyPair), ElementsAre(message));
        EXPECT_EQ(StoredKey(), test::kPivAdminKey);
    }

    // The same key written differently: the card accepts it, and the stored text tells whether it
    // has been saved again.
    adminKey = "0x" + std::string(test::kPivAdminKey);
    // The user declines the replacement, so the key never gets as far as being accepted by the
    // card, and the file keeps the old text.
    EXPECT_THAT(Generate(kAuthentication, {false}), ElementsAre(kReplaceKey));
    EXPECT_EQ(StoredKey(), test::kPivAdminKey);
    // This write succeeds, and the key is then stored just as it was typed, prefix included.
    EXPECT_THAT(Update("Security Object", "new"), IsEmpty());
    EXPECT_EQ(StoredKey(), adminKey);
}

TEST_F(StandardPivCard, ListsItsCertificatesAndSignsWithEachKey) {
    LogIn();
    // This card gives no figure for its free memory, and the parameter is then left out rather
    // than shown as zero.
    EXPECT_FALSE(manager.Params().contains("Free Card Memory (in Bytes)"));
    const std::pair<std::string, std::string> keys[] = {
        {kAuthentication, "Alex Example (login)"},
        {kSignature, "Alex Example (signing)"},
        {kKeyManagement, "Alex Example (encryption)"},
        {"Card Authentication Key", "Card 4711"},
        {"Retired Key Management Key 1", "Alex Example (old encryption)"},
    };
    EXPECT_EQ(Containers().size(), std::size(keys));
    for (const auto& [name, subject] : keys) {
        manager.Select({"Container " + name, ""});
        EXPECT_THAT(manager.Params().at("Subject"), EndsWith(subject));
        EXPECT_EQ(manager.Params().at("Label"), "user certificate");
        EXPECT_TRUE(manager.IsEnabled(Command::RegisterCertificate));
        // Comes last in the loop, as it moves the selection away from the certificate whose
        // parameters are checked above.
        EXPECT_TRUE(Signs(name)) << name;
    }
}

TEST_F(StandardPivCard, ShowsProtectedDataOnlyDuringALogin) {
    // Gives an empty text where the node has no value parameter, so a hidden value can be compared
    // like a shown one.
    const auto shownValue = [this](std::string_view object) {
        manager.Select(object);
        return manager.Params().contains("Value (ASCII)") ? manager.Params().at("Value (ASCII)") : "";
    };
    manager.Expand();
    manager.Select({"Container " + std::string(kAuthentication), ""});
    EXPECT_TRUE(manager.IsEnabled(Command::ShowCertificate) && manager.IsEnabled(Command::ExportCertificate));
    // A certificate can be read without a login, hence shown and exported, but its registration
    // waits for one.
    EXPECT_FALSE(manager.IsEnabled(Command::RegisterCertificate));
    EXPECT_THAT(shownValue("Card Holder Unique Identifier"), testing::HasSubstr("20991231"));
    EXPECT_FALSE(manager.IsEnabled(Command::UpdateData));
    EXPECT_EQ(shownValue("Printed Information"), "");
    // With no value read there is nothing to export.
    EXPECT_FALSE(manager.IsEnabled(Command::ExportDataValue));

    manager.Login(test::kUserPin);
    EXPECT_THAT(shownValue("Printed Information"), testing::HasSubstr("Alex Example"));
    manager.Run(Command::Logout);
    EXPECT_EQ(shownValue("Printed Information"), "");
    manager.Login(test::kUserPin);
    // Forgets the commands of the login, so that the count below covers what the selection alone
    // sends.
    card->ForgetCommands();
    EXPECT_THAT(shownValue("Printed Information"), testing::HasSubstr("Alex Example"));
    EXPECT_EQ(card->CountCommands("00cb3fff055c035fc109"), 0u) << "shown from the node's copy";
}

TEST_F(StandardPivCard, GeneratingOverAUsedSlotAsksFirstAndTouchesNoOther) {
    LogIn();
    const sim::Bytes before = card->Snapshot();
    const std::vector<std::string> containers = Containers();
    // Another key than the one to be generated is selected, so the slot follows from the choice in
    // the dialog and not from the selection.
    manager.Select("Container Retired");
    EXPECT_THAT(Generate(kKeyManagement, {false}), ElementsAre(kReplaceKey));
    // A declined question must leave the card as it was to the byte.
    EXPECT_EQ(card->Snapshot(), before);

    // From the second time on, the retired key comes first in the tree. The selection is the key that goes.
    for (int round = 0; round < 2; ++round) {
        const Blob oldModulus = ShownPublicKey(kKeyManagement).Number("n");
        EXPECT_THAT(Generate(kKeyManagement, {true}), ElementsAre(kReplaceKey));
        // A new modulus proves that the pair was really generated and not just listed again.
        EXPECT_NE(ShownPublicKey(kKeyManagement).Number("n"), oldModulus);
        EXPECT_THAT(Containers(), testing::UnorderedElementsAreArray(containers));
    }
    // The certificate of the replaced key would no longer match the new one, so it must have gone
    // with it.
    EXPECT_THAT(manager.Outline(), Not(Contains(EndsWith("Alex Example (encryption)"))));

    Reopen();
    // Read anew, the containers are back in the order that the card gives them.
    EXPECT_EQ(Containers(), containers);
    // Five containers less the certificate of the key that was generated anew leave four.
    EXPECT_THAT(manager.Outline(), Contains(StartsWith("  cn=")).Times(4));
    // Cuts the text after its first space: "Container Key Management Key" becomes "Key Management
    // Key".
    for (const std::string& container : containers) EXPECT_TRUE(Signs(container.substr(container.find(' ') + 1)));
}

TEST_F(StandardPivCard, AsksBeforeGeneratingOverAKeyWhoseCertificateIsDamaged) {
    // Written straight into the simulated application, as the manager would refuse such a
    // certificate.
    sim::piv::WriteObject(App(), sim::piv::kSignatureCertificate,
                          sim::piv::CertificateContainer(sim::Ascii("no certificate"), false));
    LogIn();
    EXPECT_THAT(Containers(), Not(Contains("Container Digital Signature Key")));
    // The tree does not list the key, so the question has to rest on what the card holds rather
    // than on the containers shown.
    EXPECT_THAT(Generate(kSignature, {false}), ElementsAre(kReplaceKey));
}

TEST_F(StandardPivCard, NoLongerShowsAKeyThatAFailedGenerationHasDestroyed) {
    LogIn();
    // Refuses the write of the new container. The old one can still be emptied, so the card stops
    // naming the key and the tree must drop it.
    card->InjectOn("10db", sim::fault::Status(0x6A84));
    EXPECT_THAT(Generate(kSignature, {true}), ElementsAre(kReplaceKey, StartsWith("Error: ")));
    EXPECT_THAT(Containers(), Not(Contains("Container Digital Signature Key")));
    // Without this the fault could also hit the commands that read the card for the comparison.
    card->ClearFaults();
    ExpectTreeTrueToCard();
}

// The card refuses the new key's container and then the emptying of the old one, which it keeps naming.
TEST_F(StandardPivCard, ShowsTheKeyThatTheCardStillNamesAfterAFailedGeneration) {
    LogIn();
    card->InjectOn("10db", sim::fault::Status(0x6A84));
    // With the emptying refused too, the old container stays on the card, and hiding it would make
    // the tree differ from the card.
    card->InjectOn("00db", sim::fault::Status(0x6A84));
    EXPECT_THAT(Generate(kSignature, {true}), ElementsAre(kReplaceKey, StartsWith("Error: ")));
    EXPECT_THAT(Containers(), Contains("Container Digital Signature Key"));
    card->ClearFaults();
    ExpectTreeTrueToCard();
}

}  // namespace
}  // namespace manager
