/*
 * Drives the manager against a simulated ACOS EDU.CARD and compares what the tree, the menus and
 * the messages show with what the card holds. A test selects a node, puts the answers of the
 * coming dialogs into manager.user, runs a command and checks the messages it returns. Results are
 * then read back, through the tree after Reopen() or past the manager with CardCertificate(). The
 * selection and the prepared answers are shared state: a command acts on the node selected last,
 * and its answers have to be in place before it runs.
 */
#include "lib/tokens/acos/acos_edu_profile.h"
#include "manager/shell/commands/item_data.h"
#include "sim/acos/issued_cards.h"
#include "tests/manager/families/token_bench.h"
#include "tests/support/command.h"

namespace manager {
namespace {

using test::kRegistrationOffer;
using test::OpenSslKey;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

// Reopen() in the constructor leaves the user logged in. Tests therefore reach the private keys
// without a login of their own, and those that need the other state run Logout first.
struct AcosEdu : testing::Test, test::TokenBench {
    AcosEdu() : TokenBench("acos-edu") { Reopen(); }

    // Reads the slot through a token of its own, so that the answer comes from the card and not
    // from the manager's tree. Slots count from 0: slot 0 belongs to DIGSIG1 and slot 1 to
    // DIGSIG2. An empty slot gives an empty blob.
    tul::Blob CardCertificate(size_t slot) {
        return test::OpenToken<tul::ACOSeduProfile>()->GetCertificate(slot).value;
    }
};

TEST_F(AcosEdu, ShowsTheKeysAndTheAreasThatHoldData) {
    EXPECT_EQ(manager.Params().at("Label"), "ACOS EDU.CARD");
    EXPECT_TRUE(manager.Params().contains("File system capacity"));
    // ElementsAre fixes the order too; two leading blanks mark a child of the container or folder
    // above. DIGSIG2 has no certificate line because its slot starts empty, and the private keys
    // are listed because the fixture has logged in.
    EXPECT_THAT(manager.Outline(), ElementsAre("Certificates", "Data", "  EF_Admin", "  EF_User", "Container DIGSIG1",
                                               "  cn=Demo key", "  public key 1", "  private key 1",
                                               "Container DIGSIG2", "  public key 2", "  private key 2"));
}

TEST_F(AcosEdu, LeavesTheMenuBarToTheRulesOfEachNode) {
    // Unlike TrustSign, whose logins and PINs belong to its containers.
    const auto expectAllOffered = [&](test::ItemPath path) {
        manager.Select(path);
        SCOPED_TRACE(manager.SelectedText());
        EXPECT_THAT(manager.WithheldFromMenuBar(), IsEmpty());
    };
    // The state with a login comes first because the fixture starts in it; the second turn logs
    // out and stays so.
    for (const bool loggedIn : {true, false}) {
        SCOPED_TRACE(loggedIn);
        if (!loggedIn) {
            // Logout is a command of the token, so the reader's node is selected before it runs.
            manager.Select(test::SimulatedReader::kName);
            EXPECT_THAT(manager.Run(Command::Logout), IsEmpty());
        }
        expectAllOffered({test::SimulatedReader::kName});
        expectAllOffered({"Container DIGSIG1"});
        expectAllOffered({"Container DIGSIG1", "cn=Demo key"});
        expectAllOffered({"Data", "EF_User"});
    }
    manager.Select(test::SimulatedReader::kName);
    // The loop has ended logged out, the one state in which the token offers a login.
    EXPECT_TRUE(manager.IsEnabledInMenuBar(Command::Login));
    EXPECT_TRUE(manager.IsEnabledInMenuBar(Command::ChangeUserPin));
}

TEST_F(AcosEdu, EnablesTheCommandsOfItsTokenByTheLogin) {
    // Each row holds what the token's node answers for one command in the two login states. Login
    // is {true, false}: offered while logged out, pointless during a login. ChangeUserPin is
    // {true, true}, as it takes the old PIN along.
    const struct {
        Command command;
        bool loggedOut;
        bool loggedIn;
    } kRows[] = {
        {Command::RegisterCertificate, false, true},
        {Command::RequestCertificate, true, true},
        {Command::CreateSelfSignedCertificate, false, true},
        {Command::CheckPrivateKey, false, false},
        {Command::Delete, false, true},
        {Command::Login, true, false},
        {Command::Logout, false, true},
        {Command::ImportPKCS12, false, false},
        {Command::GenerateKeyPair, false, false},
        {Command::DeleteAll, false, false},
        {Command::ImportCertificate, false, true},
        {Command::CreateTokenProfile, false, false},
        {Command::ChangeSOPin, false, false},
        {Command::ChangeUserPin, true, true},
        {Command::UnlockUserPin, true, true},
        {Command::UpdateData, false, false},
    };
    // A key offers its own commands whatever the token answers for them.
    manager.Select({"Container DIGSIG1", "private key 1"});
    // The table has CheckPrivateKey as false in both states and CreateSelfSignedCertificate as
    // false without a login, but that is the token's answer. With a key selected the key's own
    // answer counts.
    for (const Command command :
         {Command::RequestCertificate, Command::CreateSelfSignedCertificate, Command::CheckPrivateKey}) {
        EXPECT_TRUE(manager.IsEnabled(command)) << static_cast<int>(command);
    }
    // Logged in first, as the fixture leaves it. The logout of the second turn also sets the state
    // that the checks after the loop rely on.
    for (const bool loggedIn : {true, false}) {
        manager.Select(test::SimulatedReader::kName);
        if (!loggedIn) {
            EXPECT_THAT(manager.Run(Command::Logout), IsEmpty());
        }
        for (const auto& row : kRows) {
            EXPECT_EQ(manager.IsEnabled(row.command), loggedIn ? row.loggedIn : row.loggedOut)
                << static_cast<int>(row.command) << (loggedIn ? " logged in" : " logged out");
        }
    }
    // An area's own commands need no login.
    manager.Select({"Data", "EF_User"});
    // Still logged out here. UpdateData is false in both columns of the token's table and yet
    // enabled for the area, so the answer has to come from the selected node.
    for (const Command command : {Command::Delete, Command::ExportDataValue, Command::UpdateData}) {
        EXPECT_TRUE(manager.IsEnabled(command)) << static_cast<int>(command);
    }
    // The card takes no area without the PIN.
    EXPECT_THAT(Update("EF_User", tul::Blob("out")), ElementsAre("Error: Invalid data object."));
    manager.Select(test::SimulatedReader::kName);
    // Those that do nothing here show nothing either, should they reach the token.
    tzTreeItemData& slot = *manager.Tree().GetSelectedSlotItemData();
    // OnCommand is called directly, past the check of IsEnabled that would keep these commands
    // away. False with an empty error text means that nothing was done and there is nothing to
    // report.
    for (const Command command : {Command::ChangeSOPin, Command::CreateTokenProfile, Command::GenerateKeyPair}) {
        EXPECT_FALSE(slot.OnCommand(command)) << static_cast<int>(command);
        EXPECT_EQ(slot.GetErrorText(), "") << static_cast<int>(command);
    }
    // The user's side was told nothing either, which the error text alone would not show.
    EXPECT_THAT(manager.user.TakeMessages(), IsEmpty());
}

TEST_F(AcosEdu, SignsWithTheKeyOfTheDemoCertificate) {
    const tul::Blob signature = Sign({"Container DIGSIG1", "private key 1"});
    // OpenSSL checks the signature with the public key from the certificate in slot 0, so the test
    // fails as well if key and certificate of DIGSIG1 are no pair.
    EXPECT_TRUE(OpenSslKey::FromCertificate(CardCertificate(0)).Verifies("SHA1", tul::Blob("text"), signature));
}

TEST_F(AcosEdu, KeepsAnAreaWrittenHere) {
    // The area keeps its size.
    const tul::Blob written = tul::Blob("new user") + tul::Blob(12, 0x00);
    // The 8 bytes of "new user" are shorter than the area, which has 20. The rest is filled with
    // zeros, 8 + 12 = 20, so nothing of a longer old value stays behind.
    EXPECT_THAT(Update("EF_User", tul::Blob("new user")), IsEmpty());
    EXPECT_EQ(manager.Params().at("Application"), "EDU.CARD Application");
    EXPECT_EQ(manager.Params().at("Value (ASCII)"), "new user");
    // Without reopening, the value could still be the one the tree kept from the update;
    // afterwards it is read from the card.
    Reopen();
    EXPECT_EQ(ValueOf({"Data", "EF_User"}), written);
    // 21 bytes are one more than the area holds. The value is refused as a whole, not cut to 20,
    // and the earlier one stays.
    EXPECT_THAT(Update("EF_User", tul::Blob(std::string(21, 'x'))),
                ElementsAre(StartsWith("Error: Invalid data object.")));
    Reopen();
    EXPECT_EQ(ValueOf({"Data", "EF_User"}), written);

    // The token's menu deletes an area: zeros over its whole length.
    manager.Select({"Data", "EF_User"});
    // The answer to the question that Delete asks before it writes.
    manager.user.confirmations = {true};
    EXPECT_THAT(manager.Run(Command::Delete), ElementsAre(StartsWith("Confirm: ")));
    Reopen();
    // The area itself stays in the tree under its name after the deletion; its value is now 20
    // zero bytes.
    EXPECT_EQ(ValueOf({"Data", "EF_User"}), tul::Blob(written.size(), 0x00));
}

TEST_F(AcosEdu, ReplacesTheCertificateOfAKeyInItsSlotOrKeepsIt) {
    const tul::Blob demo = CardCertificate(0);
    const tul::Blob other = CardCertificate(1);
    std::string name = "Second";
    // The wizard holds name by reference, so each later assignment to name decides the subject of
    // the next certificate without a new wizard.
    manager.user.selfSignWizard = [&](tul::IKey& key) { return test::SelfSignedCertificate(key, name); };
    const auto selfSign = [&] {
        manager.Select({"Container DIGSIG1", "private key 1"});
        manager.user.confirmations = {true};
        return manager.RunFromContextMenu(Command::CreateSelfSignedCertificate);
    };
    // Slot 0 already holds the demo certificate, so the user is asked before it is replaced.
    EXPECT_THAT(selfSign(), ElementsAre(StartsWith(test::kReplacementQuestion)));
    const tul::Blob second = CardCertificate(0);
    EXPECT_NE(second, demo);
    // The public key is the same in both: self-signing makes a new certificate for the existing
    // key and leaves the key alone.
    EXPECT_EQ(OpenSslKey::FromCertificate(second).PublicKeyInfo(), OpenSslKey::FromCertificate(demo).PublicKeyInfo());

    // With a subject of 5000 characters the certificate is longer than 5000 bytes. The failure
    // comes after the user has agreed to the replacement, and even then the old certificate must
    // not be lost.
    name = std::string(5000, 'x');
    EXPECT_THAT(selfSign(), ElementsAre(StartsWith(test::kReplacementQuestion), StartsWith("Error: ")));
    EXPECT_EQ(CardCertificate(0), second);
    EXPECT_EQ(CardCertificate(1), other);
    Reopen();
    EXPECT_EQ(ValueOf({"Container DIGSIG1", "cn=Second"}), second);

    // The second key's certificate goes to the second key's slot.
    name = "Third";
    manager.Select({"Container DIGSIG2", "private key 2"});
    // Slot 1 is empty, so there is nothing to replace and no question; the empty list of messages
    // shows both that and the success.
    EXPECT_THAT(manager.RunFromContextMenu(Command::CreateSelfSignedCertificate), IsEmpty());
    const tul::Blob third = CardCertificate(1);
    EXPECT_NE(third, other);
    EXPECT_EQ(CardCertificate(0), second);
    // Different public keys prove that the wizard was handed the key of the selected container and
    // not the first one again.
    EXPECT_NE(OpenSslKey::FromCertificate(third).PublicKeyInfo(), OpenSslKey::FromCertificate(second).PublicKeyInfo());
    Reopen();
    EXPECT_EQ(ValueOf({"Container DIGSIG2", "cn=Third"}), third);
}

TEST_F(AcosEdu, EmptiesASlotAndImportsTheCertificateOfItsKeyThere) {
    const tul::Blob demo = CardCertificate(0);
    const tul::Blob other = CardCertificate(1);
    // Its menu shows and exports it; the token's deletes it. A write that the card refuses is the command's failure.
    manager.Select({"Container DIGSIG1", "cn=Demo key"});
    std::vector<std::string> entries;
    for (const MenuEntry& entry : manager.Tree().GetSelectedObject()->GetPopupMenu()) entries.push_back(entry.label);
    EXPECT_THAT(entries, testing::IsSupersetOf({"Register Certificate", "&Delete Certificate"}));
    manager.user.confirmations = {true};
    // The fault makes the card answer a command beginning with 00d6, the write, with status
    // 0x6581. The second deletion succeeds although nobody removes the fault, so the first one has
    // to use it up.
    card->InjectOn("00d6", sim::fault::Status(0x6581));
    // Contains and not ElementsAre, because the question of the deletion may stand beside the
    // error.
    EXPECT_THAT(manager.Run(Command::Delete), Contains(StartsWith("Error: ")));
    EXPECT_EQ(CardCertificate(0), demo);
    manager.Select({"Container DIGSIG1", "cn=Demo key"});
    manager.user.confirmations = {true};
    EXPECT_THAT(manager.Run(Command::Delete), ElementsAre(StartsWith("Confirm: ")));
    EXPECT_THAT(CardCertificate(0), IsEmpty());

    // Neither the import nor a login offers to register the certificate.
    EXPECT_THAT(ImportCertificate(demo), IsEmpty());
    // The certificate finds its slot by its key: it returns to slot 0, and slot 1 is untouched.
    EXPECT_EQ(CardCertificate(0), demo);
    EXPECT_EQ(CardCertificate(1), other);
    manager.Select(test::SimulatedReader::kName);
    EXPECT_THAT(manager.Run(Command::OpenToken), IsEmpty());
    EXPECT_THAT(manager.Login(test::kUserPin), IsEmpty());
    EXPECT_EQ(ValueOf({"Container DIGSIG1", "cn=Demo key"}), demo);

    // Of a bundle, the first certificate alone.
    manager.Select({"Container DIGSIG1", "cn=Demo key"});
    manager.user.confirmations = {true};
    EXPECT_THAT(manager.Run(Command::Delete), ElementsAre(StartsWith("Confirm: ")));
    // The demo certificate becomes 1.der and so the first in the bundle; the second belongs to a
    // new key that the card does not hold. OpenSSL turns both into PEM, joins them in that order
    // and packs them into one PKCS #7 file without a revocation list.
    sandbox.Write("1.der", tul::AsText(demo));
    sandbox.Write("2.der", tul::AsText(OpenSslKey::Rsa(1024).Certificate("Authority")));
    test::OutputOf("cd " + sandbox.Path() +
                   " && for n in 1 2; do openssl x509 -inform der -in $n.der; done > all.pem && " +
                   "openssl crl2pkcs7 -nocrl -certfile all.pem -outform der -out all.p7b");
    manager.user.files = {sandbox.Path("all.p7b")};
    EXPECT_THAT(manager.Run(Command::ImportCertificate), IsEmpty());
    EXPECT_EQ(CardCertificate(0), demo);
    EXPECT_EQ(CardCertificate(1), other);

    // One whose key the card does not hold has no place on it: the import ends without a word.
    const std::vector<std::string> shown = manager.Outline();
    // The key is generated here and matches neither slot. Outline and both slots are compared
    // afterwards because no message would tell of a change.
    EXPECT_THAT(ImportCertificate(OpenSslKey::Rsa(1024).Certificate("Stranger")), IsEmpty());
    EXPECT_EQ(manager.Outline(), shown);
    EXPECT_EQ(CardCertificate(0), demo);
    EXPECT_EQ(CardCertificate(1), other);
}

TEST_F(AcosEdu, AsksASurnameForTheCertificatesOfItsKeys) {
    for (const Command command : {Command::RequestCertificate, Command::CreateSelfSignedCertificate}) {
        // Reset in each turn, or the second command would pass with the value that the first one
        // left.
        manager.user.surnameRequired = false;
        manager.Select({"Container DIGSIG2", "private key 2"});
        EXPECT_THAT(manager.RunFromContextMenu(command), IsEmpty());
        EXPECT_TRUE(manager.user.surnameRequired) << "command " << static_cast<int>(command);
    }
}

TEST_F(AcosEdu, UnblocksThePinOnlyWithTheSOPin) {
    // The pair that otherwise holds the old and the new PIN carries the SO PIN in its first place
    // here.
    const auto unblock = [&](std::string_view soPin, std::string_view newPin) {
        manager.Select(test::SimulatedReader::kName);
        manager.user.pinChanges = {{tul::Blob(soPin), tul::Blob(newPin)}};
        return manager.Run(Command::UnlockUserPin);
    };
    // The card refuses a wrong one, and no PIN changes.
    EXPECT_THAT(unblock("87654321", "4321"), ElementsAre(StartsWith("Error: ")));
    EXPECT_THAT(manager.Run(Command::Logout), IsEmpty());
    // The new PIN fails and the old one still works, which together show that the refused
    // unblocking changed nothing.
    EXPECT_THAT(manager.Login("4321"), ElementsAre(StartsWith("Error: ")));
    // Each also holds for an empty list: offers to register certificates may appear, but an error
    // message would fail the check.
    EXPECT_THAT(manager.Login(test::kUserPin), testing::Each(StartsWith(kRegistrationOffer)));

    EXPECT_THAT(unblock(sim::acos::kSoPin, "4321"), ElementsAre("Info: The PIN has been unlocked successfully."));
    EXPECT_EQ(manager.user.pinChangeRequest.limits.minimum, 4u);
    EXPECT_EQ(manager.user.pinChangeRequest.limits.maximum, 8u);
    // The login has to end first, so that the next one puts the new PIN to the test.
    EXPECT_THAT(manager.Run(Command::Logout), IsEmpty());
    EXPECT_THAT(manager.Login("4321"), testing::Each(StartsWith(kRegistrationOffer)));
}

}  // namespace
}  // namespace manager
