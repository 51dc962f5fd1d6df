/*
 * Drives the token manager without windows against a simulated PKCS#15 card that only the generic
 * family reads. The fixture fills the card through a token object of its own; each test then
 * expands the tree, runs commands through the headless manager and compares outline, parameters
 * and messages. Answers to dialogs are laid ready in manager.user before a command runs, and
 * whileOpen acts while a dialog is up. Tries and PINs on the card are checked through separate
 * token objects, so a state that the manager merely remembers cannot pass for the card's.
 */
#include <gmock/gmock.h>

#include "lib/core/conversions.h"
#include "manager/families/generic/item_data.h"
#include "manager/families/generic/token.h"
#include "tests/manager/headless_manager.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"

namespace manager {
namespace {

using test::Messages;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

/// Without other families, every token is a generic one.
constexpr ProfileNameRow kProfiles[] = {{GenericToken::kProfileName, &CreateItemData<GenericItemData>}};
const Families kGenericOnly{.otherTokens = &CreateToken<GenericToken>, .profiles = kProfiles};

/// A card with the demo key, its certificate, one certificate more and a secret key.
struct GenericFamily : testing::Test, test::CardBench {
    // The members are built before this body runs, so the manager already exists while the card is
    // filled. The tree still shows the new objects, as it reads nothing of the token until a test
    // calls Expand.
    GenericFamily() : CardBench("pkcs15") {
        const auto token = test::OpenToken<tul::PKCS15Token>();
        // The login has to come before the writes, and the reset at the end takes it away again,
        // so that each test starts logged out.
        token->VerifyUserPin(Blob(test::kUserPin));
        token->WriteCertificate(authority, Blob(), Blob());
        tul::BlockCipherKeyInfoRecord secret;
        secret.cipherName = "AES";
        secret.keyLength = 16;
        token->ImportSecretKey(secret, Blob(16, 0x11));
        token->ResetSecurityState();
    }

    // Asks the card through a new token object, so the count is the card's own and not one that
    // the manager keeps.
    int32_t UserTriesLeft() { return test::OpenAnyToken()->GetUserPinRetries(); }

    // Only the certificate is kept and its key is dropped at once. With no key on the card, it is
    // shown in the Certificates folder and in no container.
    const Blob authority = test::OpenSslKey::Rsa(1024).Certificate("Authority");
    test::HeadlessManager manager{kGenericOnly};
};

TEST_F(GenericFamily, ShowsEachCertificateOnceAndThePrivateKeyOnlyDuringALogin) {
    EXPECT_THAT(manager.Outline(), ElementsAre("Token not present."));
    EXPECT_THAT(manager.Expand(), IsEmpty());
    EXPECT_THAT(manager.user.progress, ElementsAre("token operation in progress"));
    const std::vector<std::string> loggedOut = manager.Outline();
    EXPECT_THAT(loggedOut, ElementsAre("Certificates", testing::EndsWith("Authority"), "Secret Keys", "Container 1",
                                       testing::EndsWith("Demo key"), "  public key 1"));
    EXPECT_EQ(manager.Params().at("Serial Number"), tul::blob2hex(test::OpenAnyToken()->GetSerialNumber()));
    EXPECT_FALSE(manager.Params().contains("Cardholder Name"));
    EXPECT_EQ(manager.Params().at("ATR"), "3b888131fe450073c84012009000fa");
    // The card is in no table.
    EXPECT_FALSE(manager.Params().contains("Chip Operating System"));
    // Taken out of the ATR above: its second byte, 88, gives in the low half the number of
    // historical bytes, eight, and in the high half announces interface bytes, here 81, 31, fe and
    // 45. The eight bytes follow these, and the last byte, fa, is the checksum.
    EXPECT_EQ(manager.Params().at("Historical Bytes"), "0073c84012009000");
    EXPECT_EQ(manager.SelectedText(), test::SimulatedReader::kName + std::string(" Demo card"));
    EXPECT_EQ(manager.Tree().GetSelectedObject()->GetPopupMenu(),
              (Menu{{Command::OpenToken, "Open &Token"}, {Command::Login, "&Login"}, {Command::Logout, "Log&out"}}));

    EXPECT_THAT(manager.Login(test::kUserPin), IsEmpty());
    // The secret key is the second of the card's keys, and has no container.
    EXPECT_THAT(manager.Outline(),
                ElementsAre("Certificates", testing::EndsWith("Authority"), "Secret Keys", "  secret key 2",
                            "Container 1", testing::EndsWith("Demo key"), "  public key 1", "  private key 1"));
    manager.Select("private key 1");
    EXPECT_EQ(manager.Params().at("Key type"), "RSA");
    EXPECT_EQ(manager.Params().at("Key size"), "2048 bits");
    for (const Command command : {Command::Login, Command::RequestCertificate, Command::CheckPrivateKey,
                                  Command::GenerateKeyPair, Command::Delete, Command::CreateTokenProfile}) {
        EXPECT_FALSE(manager.IsEnabled(command)) << static_cast<int>(command);
    }
    EXPECT_TRUE(manager.IsEnabled(Command::UserPinTimeout));

    // Only a container has private keys to read.
    tzToken& token = *manager.FirstReader().object->GetToken();
    // The call reports the wrong kind of object by returning false and leaving a text, not by
    // throwing. The use of front() relies on the certificate that the fixture wrote.
    EXPECT_FALSE(token.ReadContainerKeys(*token.GetCertificates().front()));
    EXPECT_EQ(token.GetErrorText(), "No container object.");

    EXPECT_THAT(manager.Run(Command::Logout), IsEmpty());
    EXPECT_EQ(manager.Outline(), loggedOut);
    // The private key that was selected goes with the logout, so the selection has to move to a
    // node that stays.
    EXPECT_THAT(manager.SelectedText(), StartsWith(test::SimulatedReader::kName));
}

TEST_F(GenericFamily, ShowsTheKeyThatOpenSslFindsInTheCertificate) {
    manager.Expand();
    manager.Select({"Container 1", ""});
    EXPECT_EQ(manager.Params().at("Label"), "user certificate");
    EXPECT_THAT(manager.RunFromContextMenu(Command::ShowCertificate), IsEmpty());
    // OpenSSL reads the certificate that the viewer was given, which makes the modulus below an
    // independent check of the number that the manager shows.
    const auto key = test::OpenSslKey::FromCertificate(manager.user.value);

    manager.Select("public key 1");
    EXPECT_EQ(manager.Params().at("Modulo"), tul::blob2hex(key.SignedNumber("n")));

    manager.Select({"Certificates", ""});
    EXPECT_THAT(manager.Run(Command::ExportCertificate), IsEmpty());
    EXPECT_EQ(manager.user.value, authority);
}

TEST_F(GenericFamily, SpendsOneTryOnAWrongPinAndNoneOnCancel) {
    manager.Expand();
    const int32_t tries = UserTriesLeft();
    // No PIN is laid ready, which stands for a cancelled prompt: the command fails and the card's
    // count stays as it was.
    EXPECT_THAT(manager.Run(Command::Login), ElementsAre("Error: PIN required"));
    EXPECT_EQ(UserTriesLeft(), tries);
    EXPECT_THAT(manager.Login("000000"), ElementsAre(StartsWith("Error: ")));
    EXPECT_EQ(UserTriesLeft(), tries - 1);
    EXPECT_FALSE(manager.IsEnabled(Command::Logout));

    // The old failure is not shown again.
    EXPECT_THAT(manager.Run(Command::ChangeUserPin), IsEmpty());
}

TEST_F(GenericFamily, ChangesAndUnlocksPins) {
    manager.Expand();
    manager.Login(test::kUserPin);
    const tzToken& token = *manager.FirstReader().object->GetToken();
    // During a login the new user PIN is the one that later writes present; the SO PIN is never kept.
    manager.user.pinChanges = {{Blob(test::kUserPin), Blob("654321")}, {Blob(test::kSoPin), Blob("87654321")}};
    EXPECT_THAT(manager.Run(Command::ChangeUserPin), ElementsAre("Info: The PIN has been changed successfully."));
    EXPECT_EQ(token.GetCachedPin(), Blob("654321"));
    EXPECT_THAT(manager.Run(Command::ChangeSOPin), ElementsAre("Info: The SO PIN has been changed successfully."));
    EXPECT_EQ(token.GetCachedPin(), Blob("654321"));
    EXPECT_NO_THROW(test::OpenAnyToken()->VerifyUserPin(Blob("654321")));

    const auto card = test::OpenAnyToken();
    // The count is read once, before the loop, and each wrong PIN takes one off, so the user PIN
    // is blocked when the loop ends.
    for (int32_t tries = UserTriesLeft(); tries > 0; --tries) EXPECT_ANY_THROW(card->VerifyUserPin(Blob("000000")));
    // Each command takes one pair. The first pair still has the SO PIN that was replaced above, so
    // its unlock fails; the second has the one in force.
    manager.user.pinChanges = {{Blob(test::kSoPin), Blob("111111")}, {Blob("87654321"), Blob("222222")}};
    EXPECT_THAT(manager.Run(Command::UnlockUserPin), ElementsAre(StartsWith("Error: ")));
    EXPECT_THAT(manager.Run(Command::UnlockUserPin), ElementsAre("Info: The PIN has been unlocked successfully."));
    EXPECT_EQ(token.GetCachedPin(), Blob("222222"));
    EXPECT_THAT(manager.Run(Command::Logout), IsEmpty());

    // Without a login no new PIN is kept.
    manager.user.pinChanges = {{Blob("222222"), Blob("333333")}, {Blob("87654321"), Blob("222222")}};
    EXPECT_THAT(manager.Run(Command::ChangeUserPin), ElementsAre("Info: The PIN has been changed successfully."));
    EXPECT_TRUE(token.GetCachedPin().empty());
    EXPECT_THAT(manager.Run(Command::UnlockUserPin), ElementsAre("Info: The PIN has been unlocked successfully."));
    EXPECT_TRUE(token.GetCachedPin().empty());
    // The change had made the PIN 333333 and the unlock then set 222222, so this login shows that
    // the unlock reached the card.
    EXPECT_THAT(manager.Login("222222"), IsEmpty());
}

TEST_F(GenericFamily, SpendsOneTryAtMostOnACachedPinThatAnotherProgramHasChanged) {
    manager.Expand();
    manager.Login(test::kUserPin);
    test::OpenAnyToken()->ChangeUserPin(Blob(test::kUserPin), Blob("654321"));
    // Read after the other program's change, so that nothing the change does to the counter enters
    // the comparison.
    const int32_t tries = UserTriesLeft();

    tzToken& token = *manager.FirstReader().object->GetToken();
    EXPECT_THROW(token.RequireCachedPin(), tul::SmartcardException);
    token.VerifyCachedPin();
    EXPECT_EQ(UserTriesLeft(), tries - 1);
    // With nothing cached the login stands, and the card is not asked.
    EXPECT_TRUE(token.VerifyCachedPin());
    EXPECT_EQ(UserTriesLeft(), tries - 1);
}

TEST_F(GenericFamily, KeepsItsNodesUntilTheDialogEndsWhenTheCardIsPulled) {
    manager.Expand();
    const std::vector<std::string> outline = manager.Outline();
    manager.user.whileOpen = [&] {
        reader->Remove();
        // The removal is made known while the login command is still under way. Its nodes have to
        // outlive the dialog, or the command would go on with deleted ones.
        manager.Tree().ApplyEvents();
        EXPECT_EQ(manager.Outline(), outline);
    };
    EXPECT_THAT(manager.Login(test::kUserPin), ElementsAre(StartsWith("Error: ")));
    manager.WaitUntil([&] { return manager.Outline() == Messages{"Token not present."}; });
    EXPECT_THAT(manager.Params(), IsEmpty());

    // Left in place, the hook would pull the card again in a later dialog.
    manager.user.whileOpen = nullptr;
    EXPECT_THAT(manager.Run(Command::OpenToken), ElementsAre("Error: Token not present."));
    reader->Reinsert();
    manager.WaitUntil([&] { return manager.Params().contains("ATR"); });
    manager.Expand();
    EXPECT_EQ(manager.Outline(), outline);
}

TEST_F(GenericFamily, SurvivesTheLossOfTheReaderDuringADialog) {
    manager.Expand();
    manager.Select({"Certificates", ""});
    manager.user.whileOpen = [&] { reader->Unplug(test::SimulatedReader::kName); };
    manager.Run(Command::ShowCertificate);
    manager.WaitUntil([&] { return manager.Tree().GetRootItem().children.empty(); });
    // With the reader gone only the root is left, and the selection has to fall back to it.
    EXPECT_EQ(manager.SelectedText(), "Slots");
    EXPECT_EQ(manager.Notice(), "No card reader found.");
}

}  // namespace
}  // namespace manager
