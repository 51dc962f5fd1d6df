/*
 * Drives the manager's commands against a simulated FinEID card and checks the messages, the tree,
 * the commands that reached the card and the objects stored on it. A test first fills manager.user
 * with the answers a person would give, such as PINs, confirmations and wizard results, and then
 * runs the command that asks for them. PIN 2 guards the signature key and has to stay independent
 * of the user PIN. Command counts start at ForgetCommands, so its place in a test matters.
 */
#include "lib/cards/pin/default_pins.h"
#include "lib/core/conversions.h"
#include "lib/tokens/fineid/fineid_token.h"
#include "manager/certificates/requests/generation.h"
#include "sim/java/fineid_applet.h"
#include "sim/java/java_card.h"
#include "tests/manager/families/token_bench.h"

namespace manager {
namespace {

using test::Messages;
using test::OpenSslKey;
using testing::ElementsAre;
using testing::EndsWith;
using testing::IsEmpty;
using testing::StartsWith;

constexpr char kAuthentication[] = "Container: Demo key";
constexpr char kSignature[] = "Container: signature key";

// The beginnings of VERIFY with a value.
constexpr char kVerifyPin1[] = "0020008108";
// The two prefixes differ only in P2, 81 against 82. The closing 08 is the data length, so a
// six-character PIN such as "000000" is expected to travel as eight bytes.
constexpr char kVerifyPin2[] = "0020008208";

struct FinEidFamily : testing::Test, test::TokenBench {
    FinEidFamily() : TokenBench("fineid") { Reopen(); }

    // Replaces any answers left over, so the given PIN is the only one on offer. On failure the
    // result is empty and the reason is in messages, which the locking loop below reads.
    std::optional<OpenSslKey> RequestWithPin2(const std::string& pin) {
        manager.user.pins = {pin};
        return Request({kSignature, "private"}, messages);
    }

    const std::string pin2 = tul::blob2string(tul::FinEIDInstallPin());
    const OpenSslKey authority = OpenSslKey::Rsa(1024);
    Messages messages;
};

TEST_F(FinEidFamily, KeepsItsTwoKeys) {
    EXPECT_THAT(manager.Outline(), testing::IsSupersetOf({kAuthentication, "  public Demo key", "  private Demo key",
                                                          kSignature, "  public signature key"}));
    manager.Select(kSignature);
    for (const Command command : {Command::Delete, Command::ChangeContainerLabel, Command::GenerateKeyPair,
                                  Command::ImportPKCS12, Command::DeleteAll}) {
        // The enum has no printable name here, so a failure shows the command's number.
        EXPECT_FALSE(manager.IsEnabled(command)) << static_cast<int>(command);
    }
    EXPECT_TRUE(manager.IsEnabled(Command::CreateTokenProfile));

    // A data object can be added, but deleting it is refused by the token profile with a message,
    // even when Delete is run directly.
    EXPECT_THAT(CreateData("note", Blob("value")), IsEmpty());
    manager.Select("note");
    EXPECT_THAT(manager.Run(Command::Delete), ElementsAre("Error: Unsupported function for this token profile."));
}

TEST_F(FinEidFamily, AsksForPin2OnlyForTheSignatureKeyAndPresentsAWrongOneOnce) {
    EXPECT_TRUE(Request({kAuthentication, "private"}, messages));
    // No PIN 2 has been supplied yet: the prompt is recorded and the request ends without a key.
    EXPECT_FALSE(Request({kSignature, "private"}, messages));
    EXPECT_THAT(messages, ElementsAre("Error: PIN required"));
    EXPECT_EQ(manager.user.pinRequest.prompt, "Please enter Signature PIN (PIN 2)");

    card->ForgetCommands();
    EXPECT_FALSE(RequestWithPin2("000000"));
    EXPECT_THAT(messages, ElementsAre("Error: wrong PIN entered"));
    // Exactly one VERIFY may go out, since a silent repeat would cost a second try. The wrong
    // value must not be tried on PIN 1 either.
    EXPECT_EQ(card->CountCommands(kVerifyPin2), 1u);
    EXPECT_EQ(card->CountCommands(kVerifyPin1), 0u);

    const std::optional<OpenSslKey> key = RequestWithPin2(pin2);
    ASSERT_TRUE(key);
    Blob signature;
    Blob md5Signature;
    manager.user.privateKeyTest = [&](PrivateKeyTest& test) {
        // PresentSignaturePin returns the error text, or nullopt once the PIN is accepted, so a
        // wrong entry can be followed by a right one within the same test dialog.
        EXPECT_EQ(test.PresentSignaturePin(Blob("000000")), "wrong PIN entered");
        EXPECT_EQ(test.PresentSignaturePin(Blob(pin2)), std::nullopt);
        // The second argument picks the hash: 0 is verified below as SHA1 and 1 as MD5.
        signature = test.SignVerify(Blob("text"), 0).signature;
        md5Signature = test.SignVerify(Blob("text"), 1).signature;
    };
    EXPECT_THAT(manager.Run(Command::CheckPrivateKey), IsEmpty());
    EXPECT_TRUE(key->Verifies("SHA1", Blob("text"), signature));
    EXPECT_TRUE(key->Verifies("MD5", Blob("text"), md5Signature));
    Sign({kAuthentication, "private"});
}

TEST_F(FinEidFamily, ChangesAndUnlocksPin2WithoutTouchingPin1) {
    // The third value directs the change at PIN 2. The entry at the end of this test leaves it out
    // and changes the user PIN.
    manager.user.pinChanges = {{Blob(pin2), Blob("222222"), true}};
    EXPECT_THAT(manager.Run(Command::ChangeUserPin), ElementsAre("Info: The PIN has been changed successfully."));
    EXPECT_EQ(manager.user.pinChangeRequest.choice, PinChoice::UserPinOrPin2);
    EXPECT_TRUE(RequestWithPin2("222222"));

    // Wrong values are presented until the only message is that the PIN is locked. The limit of 20
    // ends the loop even if that message never comes.
    for (int i = 0; i < 20 && messages != Messages{"Error: PIN locked"}; ++i) RequestWithPin2("000000");
    EXPECT_FALSE(RequestWithPin2("222222"));
    // Unlocking takes the SO PIN where a change takes the old PIN.
    manager.user.pinChanges = {{Blob(test::kSoPin), Blob("333333"), true}};
    EXPECT_THAT(manager.Run(Command::UnlockUserPin), ElementsAre("Info: The PIN has been unlocked successfully."));
    EXPECT_TRUE(RequestWithPin2("333333"));

    Reopen();
    // That the original user PIN is still accepted here shows that changing, locking and unlocking
    // PIN 2 left it alone.
    manager.user.pinChanges = {{Blob(test::kUserPin), Blob("444444")}};
    EXPECT_THAT(manager.Run(Command::ChangeUserPin), ElementsAre(StartsWith("Info: ")));
    EXPECT_NO_THROW(test::OpenAnyToken()->VerifyUserPin(Blob("444444")));
}

TEST_F(FinEidFamily, ReplacesCertificatesInTheirPlaces) {
    const OpenSslKey key = RequestWithPin2(pin2).value();
    EXPECT_THAT(ImportCertificate(key.Certificate("First", &authority)),
                ElementsAre(StartsWith(test::kRegistrationOffer)));
    // The longer name makes the renewed certificate larger than the one it replaces, so the new
    // length has to be stored too.
    const Blob renewed = key.Certificate("A second and longer one", &authority);
    manager.user.confirmations = {true};
    EXPECT_THAT(ImportCertificate(renewed),
                ElementsAre(StartsWith(test::kReplacementQuestion), StartsWith(test::kRegistrationOffer)));

    // Three authority certificates go in but two remain: both roots carry the same key, so the new
    // one takes the place of the old, here without a question. "Issuer" has a key of its own and
    // is kept beside them.
    EXPECT_THAT(ImportCertificate(authority.Certificate("Old root")), IsEmpty());
    EXPECT_THAT(ImportCertificate(OpenSslKey::Rsa(1024).Certificate("Issuer", &authority)), IsEmpty());
    EXPECT_THAT(ImportCertificate(authority.Certificate("The new root")), IsEmpty());
    ExpectTreeTrueToCard();
    EXPECT_EQ(ValueOf({kSignature, ""}), renewed);
    manager.Select({"Certificates", ""});
    EXPECT_THAT(manager.SelectedText(), EndsWith("The new root"));

    const auto token = test::OpenToken<tul::FinEIDToken>();
    // The counts are asserted because the indexes below depend on them. The labels are fixed by
    // the card's layout and do not follow the subjects of the imported certificates.
    ASSERT_EQ(token->GetPKCS15CertObjCount(), 2u);
    EXPECT_EQ(token->GetPKCS15CertObj(1)->label, Blob("signature certificate"));
    ASSERT_EQ(token->GetPKCS15TrustedCertObjCount(), 2u);
    EXPECT_EQ(token->GetPKCS15TrustedCertObj(0)->label, Blob("VRK Gov. Root CA"));
    EXPECT_EQ(token->GetPKCS15TrustedCertObj(0)->iD, Blob{0x48});
    EXPECT_EQ(token->GetPKCS15TrustedCertObj(1)->label, Blob("VRK CA for Qualified Certificates"));
    EXPECT_EQ(token->GetPKCS15TrustedCertObj(1)->iD, Blob{0x47});
}

TEST_F(FinEidFamily, SignsItsOwnCertificateWithPin2AndKeepsItOnAFullCard) {
    manager.user.pins = {pin2};
    manager.user.selfSignWizard = [](tul::IKey& key) {
        return tulGUI::MakeSelfSignedCertificate({.subject = "cn=Own"}, key, tul::Date(), tul::Date());
    };
    manager.Select({kSignature, "private"});
    EXPECT_THAT(manager.RunFromContextMenu(Command::CreateSelfSignedCertificate), IsEmpty());
    const Blob own = ValueOf({kSignature, "cn=Own"});

    // It outgrows the file.
    static_cast<sim::java::JavaCard*>(card)->InstalledApplet(sim::java::FinEidApplet::kAid).Files().SetFreeMemory(0);
    // Only the size matters here: 2500 bytes do not fit the existing file, and with no free memory
    // it cannot be enlarged. The replacement is confirmed and then fails, after which the earlier
    // certificate must still be on the card and in the tree.
    manager.user.selfSignWizard = [](tul::IKey&) { return Blob(2500, 0x30); };
    manager.user.pins = {pin2};
    manager.user.confirmations = {true};
    manager.Select({kSignature, "private"});
    EXPECT_THAT(manager.RunFromContextMenu(Command::CreateSelfSignedCertificate),
                ElementsAre(StartsWith(test::kReplacementQuestion), EndsWith("not enough memory.")));
    ExpectTreeTrueToCard();
    EXPECT_EQ(ValueOf({kSignature, "cn=Own"}), own);
}

// The card takes the certificate and then fails to give it back: a new one of a container, and an authority's put in
// place of the one it had.
TEST_F(FinEidFamily, ShowsACertificateThatTheCardTookAndFailedToGiveBack) {
    // Runs write while the card refuses with 6F00 to select the file again after an update.
    // Selections before the first UPDATE BINARY (00d6) pass, so the writing itself succeeds.
    const auto failingToGiveBack = [&](std::string_view file, const std::function<Messages()>& write) {
        // Updates from earlier steps would otherwise count, and the selection before writing would
        // be refused as well.
        card->ForgetCommands();
        card->InjectOn(
            "00a4",
            [&, file, refusal = sim::fault::Status(0x6F00)](const auto& execute) {
                const bool readingBack = card->CountCommands("00d6") > 0 && card->Commands().back().ends_with(file);
                return readingBack ? refusal(execute) : execute();
            },
            sim::Card::kForever);
        const Messages messages = write();
        // The fault lasts until it is cleared, and the comparison of tree and card that follows
        // has to read the file.
        card->ClearFaults();
        return messages;
    };
    manager.user.pins = {pin2};
    Blob own;
    manager.user.selfSignWizard = [&](tul::IKey& key) {
        // Keeps the exact bytes handed to the manager, to compare them with what the tree shows.
        return own = tulGUI::MakeSelfSignedCertificate({.subject = "cn=Own"}, key, tul::Date(), tul::Date());
    };
    manager.Select({kSignature, "private"});
    // The files that the layout gives the signature key's certificate and the second authority.
    EXPECT_THAT(
        failingToGiveBack("4332", [&] { return manager.RunFromContextMenu(Command::CreateSelfSignedCertificate); }),
        IsEmpty());
    EXPECT_EQ(ValueOf({kSignature, "cn=Own"}), own);
    ExpectTreeTrueToCard();

    // Stored without a fault, so that the next import has a certificate to replace.
    EXPECT_THAT(ImportCertificate(authority.Certificate("Old root")), IsEmpty());
    const Blob root = authority.Certificate("The new root");
    EXPECT_THAT(failingToGiveBack("4334", [&] { return ImportCertificate(root); }), IsEmpty());
    EXPECT_EQ(ValueOf({"Certificates", "cn=The new root"}), root);
    ExpectTreeTrueToCard();
}

}  // namespace
}  // namespace manager
