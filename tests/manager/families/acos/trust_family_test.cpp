/*
 * Tests a simulated TrustSign card whose two containers, DF_SIG and DF_DEC, each have a PIN and a
 * login of their own, while the reader's node offers no login. The fixture expands the tree
 * without logging in; LogIn() and ChangePin() select a container, prepare the user's answer and
 * run the command from its popup menu. A login to one container ends that of the other, so the
 * order of logins decides which private key is in the tree and can be selected. Commands that the
 * card lacks are also sent straight to a node.
 */
#include "lib/core/conversions.h"
#include "manager/shell/commands/item_data.h"
#include "sim/acos/issued_cards.h"
#include "tests/manager/families/token_bench.h"

namespace manager {
namespace {

using test::Messages;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

// The whole message as the user sees it. A node's GetErrorText() lacks the leading "Error: ",
// which is why one test adds it before comparing.
constexpr char kUnsupported[] = "Error: Unsupported function for this token profile.";
// Both containers start with this PIN, which lets a test show that a change in one leaves the
// other alone.
const std::string kPin(sim::acos::kUserPin);

// Expands the tree without a login: private keys are missing from it until LogIn() succeeds for
// their container.
struct AcosTrust : testing::Test, test::TokenBench {
    AcosTrust() : TokenBench("acos-trustsign") { manager.Expand(); }

    // Returns the messages of the login, none when it succeeds. Assigning the list drops any PIN
    // that an earlier step left unused, so exactly this one is entered.
    Messages LogIn(std::string_view container, std::string_view pin) {
        manager.Select(container);
        manager.user.pins = {std::string(pin)};
        return manager.RunFromContextMenu(Command::Login);
    }
    // Needs no login before it, as the old PIN goes along with the new one. The request that the
    // dialog got can be read from manager.user.pinChangeRequest until the next change.
    Messages ChangePin(std::string_view container, Command command, std::string_view old, std::string_view fresh) {
        manager.Select(container);
        manager.user.pinChanges = {{tul::Blob(old), tul::Blob(fresh)}};
        return manager.RunFromContextMenu(command);
    }
};

TEST_F(AcosTrust, ShowsBothKeysAndTheDataObjectsButNoCertificateFolder) {
    EXPECT_EQ(manager.Params().at("Label"), "ACOS TrustSign");
    // The amount is the card's to tell, so the test asks for some text and not for a certain
    // number.
    EXPECT_FALSE(manager.Params().at("Free Card Memory (in Bytes)").empty());
    // The list is complete, so it also proves what is absent: no "Certificates" folder and, before
    // a login, no private key.
    EXPECT_THAT(manager.Outline(),
                ElementsAre("Data", "  EF_Cardholder ID", "  EF_VK", "Container DF_SIG", "  cn=Demo signature key",
                            "  public key 1", "Container DF_DEC", "  cn=Demo key", "  public key 2"));
    EXPECT_EQ(ValueOf({"Data", "EF_VK"}), tul::hex2blob(sim::acos::trust::kVk));
    manager.Select({"Data", "EF_VK"});
    EXPECT_EQ(manager.Params().at("Application"), "ATrust Sign Application");
    EXPECT_EQ(manager.Tree().GetSelectedObject()->GetPopupMenu(),
              (Menu{{Command::ExportDataValue, "Export Data &Value"}}))
        << "the card's data is not for changing";
    // The reader offers no login: each container has its own.
    manager.Select(test::SimulatedReader::kName);
    EXPECT_FALSE(manager.IsEnabled(Command::Login));
    EXPECT_EQ(manager.Tree().GetSelectedObject()->GetPopupMenu(), (Menu{{Command::OpenToken, "Open &Token"}}));
}

TEST_F(AcosTrust, ALoginToOneContainerLogsTheOtherOut) {
    manager.Select("Container DF_SIG");
    for (const Command command : {Command::Logout, Command::ImportCertificate}) {
        EXPECT_FALSE(manager.IsEnabled(command)) << "before the container's login: " << static_cast<int>(command);
    }
    // No PIN has been prepared yet, so the dialog ends without one and the command reports that.
    EXPECT_THAT(manager.RunFromContextMenu(Command::Login), ElementsAre("Error: PIN required"));
    // The limits were handed to the dialog even though nothing was entered.
    EXPECT_EQ(manager.user.pinRequest.limits.maximum, 8u);
    EXPECT_THAT(LogIn("Container DF_SIG", "999999"), ElementsAre(StartsWith("Error: ")));
    // The outline is compared line by line, so the two blanks of the indentation belong to the
    // text. After a wrong PIN the key must not appear.
    EXPECT_THAT(manager.Outline(), Not(Contains("  private key 1")));
    EXPECT_THAT(LogIn("Container DF_SIG", kPin), IsEmpty());
    EXPECT_THAT(manager.Outline(), Contains("  private key 1"));
    manager.Select("Container DF_SIG");
    EXPECT_FALSE(manager.IsEnabled(Command::Login));
    EXPECT_TRUE(manager.IsEnabled(Command::ImportCertificate));
    Sign({"Container DF_SIG", "private key 1"});

    // DF_SIG has not been logged out by hand; the login to DF_DEC alone takes private key 1 away
    // and brings private key 2.
    EXPECT_THAT(LogIn("Container DF_DEC", kPin), IsEmpty());
    EXPECT_THAT(manager.Outline(), Not(Contains("  private key 1")));
    EXPECT_THAT(manager.Outline(), Contains("  private key 2"));
    manager.Select("Container DF_SIG");
    // DF_SIG is back in the state from before its login: Login is offered again and the import is
    // not.
    EXPECT_TRUE(manager.IsEnabled(Command::Login));
    EXPECT_FALSE(manager.IsEnabled(Command::ImportCertificate));
    // Certificate and key come from the same container, so OpenSSL accepts the signature only if
    // DF_DEC really signed with its own key.
    EXPECT_TRUE(test::OpenSslKey::FromCertificate(ValueOf({"Container DF_DEC", "cn=Demo key"}))
                    .Verifies("SHA1", tul::Blob("text"), Sign({"Container DF_DEC", "private key 2"})));

    manager.Select("Container DF_DEC");
    EXPECT_THAT(manager.RunFromContextMenu(Command::Logout), IsEmpty());
    EXPECT_THAT(manager.Outline(), Not(Contains("  private key 2")));
}

TEST_F(AcosTrust, LeavesLoginPinsAndCertificatesToThePopupMenus) {
    // Run for nodes of each sort and in both login states, because the set of withheld commands
    // must depend on neither.
    const auto expectWithheld = [&](test::ItemPath path) {
        manager.Select(path);
        SCOPED_TRACE(manager.SelectedText());
        for (const Command command : {Command::RegisterCertificate, Command::RequestCertificate,
                                      Command::CreateSelfSignedCertificate, Command::Login, Command::ImportCertificate,
                                      Command::ChangeSOPin, Command::ChangeUserPin, Command::UnlockUserPin}) {
            EXPECT_FALSE(manager.IsEnabledInMenuBar(command)) << static_cast<int>(command);
        }
        // What the menu bar keeps.
        EXPECT_EQ(manager.IsEnabledInMenuBar(Command::Logout), manager.IsEnabled(Command::Logout));
        // Those entries and no more.
        EXPECT_THAT(manager.WithheldFromMenuBar(),
                    testing::UnorderedElementsAre(Command::RegisterCertificate, Command::RequestCertificate,
                                                  Command::CreateSelfSignedCertificate, Command::Login,
                                                  Command::ImportCertificate, Command::ChangeSOPin,
                                                  Command::ChangeUserPin, Command::UnlockUserPin));
    };
    // Before any login, too.
    expectWithheld({test::SimulatedReader::kName});
    expectWithheld({"Container DF_DEC", "cn=Demo key"});
    expectWithheld({"Data", "EF_Cardholder ID"});
    // From here on DF_SIG is logged in, which private key 1 needs to be in the tree at all.
    EXPECT_THAT(LogIn("Container DF_SIG", kPin), IsEmpty());
    expectWithheld({test::SimulatedReader::kName});
    expectWithheld({"Container DF_SIG"});
    expectWithheld({"Container DF_SIG", "private key 1"});
    expectWithheld({"Container DF_SIG", "cn=Demo signature key"});
    expectWithheld({"Container DF_DEC"});
    expectWithheld({"Data", "EF_VK"});
    manager.Select("Container DF_DEC");
    // The menu bar withheld Login, RequestCertificate and ChangeUserPin above, yet their nodes
    // still enable them. So they are withheld from the bar only and stay within reach of the popup
    // menus.
    EXPECT_TRUE(manager.IsEnabled(Command::Login));
    manager.Select({"Container DF_SIG", "private key 1"});
    EXPECT_TRUE(manager.IsEnabled(Command::RequestCertificate));
    EXPECT_TRUE(manager.IsEnabled(Command::ChangeUserPin));
}

TEST_F(AcosTrust, RefusesWhatTheCardCannotDo) {
    // Without this login private key 2 would not be in the tree and could not be selected.
    EXPECT_THAT(LogIn("Container DF_DEC", kPin), IsEmpty());
    manager.Select({"Container DF_DEC", "private key 2"});
    EXPECT_THAT(manager.RunFromContextMenu(Command::CreateSelfSignedCertificate), ElementsAre(kUnsupported));
    manager.Select({"Data", "EF_VK"});
    EXPECT_FALSE(manager.IsEnabled(Command::UpdateData));
    // Also where no menu offers them.
    tzTreeItemData& data = *manager.Tree().GetSelection().data;
    for (const Command command :
         {Command::Delete, Command::ImportCertificate, Command::UpdateData, Command::GenerateKeyPair}) {
        // Sent straight to the node of EF_VK, past the menus that leave these commands out, so the
        // refusal has to come from the node itself.
        EXPECT_FALSE(data.OnCommand(command)) << static_cast<int>(command);
        EXPECT_EQ("Error: " + data.GetErrorText(), kUnsupported) << static_cast<int>(command);
    }
    // A profile is the card's own: nothing to say.
    EXPECT_FALSE(data.OnCommand(Command::CreateTokenProfile));
    // An empty text sets this apart from the refusals above: false, but no message.
    EXPECT_EQ(data.GetErrorText(), "");
}

TEST_F(AcosTrust, ChangesOnlyTheContainersOwnPin) {
    // Only DF_DEC gets the new PIN. The logins further down try the old PIN on both containers and
    // the new one on DF_DEC.
    EXPECT_THAT(ChangePin("Container DF_DEC", Command::ChangeUserPin, kPin, "654321"),
                ElementsAre("Info: The PIN has been changed successfully."));
    // Checked before the next ChangePin(), whose request would take the place of this one.
    EXPECT_EQ(manager.user.pinChangeRequest.mode, PinEntryMode::Hexadecimal);
    EXPECT_EQ(manager.user.pinChangeRequest.limits.minimum, 4u);
    EXPECT_EQ(manager.user.pinChangeRequest.limits.maximum, 8u);
    // A change that the card refuses says so and changes nothing.
    EXPECT_THAT(ChangePin("Container DF_SIG", Command::ChangeUserPin, "999999", "111111"),
                ElementsAre(StartsWith("Error: ")));
    // The other container keeps its PIN.
    EXPECT_THAT(LogIn("Container DF_SIG", kPin), IsEmpty());
    // DF_DEC refuses the old PIN that DF_SIG has just accepted, so the two PINs are separate.
    EXPECT_THAT(LogIn("Container DF_DEC", kPin), ElementsAre(StartsWith("Error: ")));
    EXPECT_THAT(LogIn("Container DF_DEC", "654321"), IsEmpty());

    // The token allows no unblocking and no SO PIN change, from the container as from its key.
    const auto expectOnlyTheChange = [&](test::ItemPath path) {
        manager.Select(path);
        EXPECT_TRUE(manager.IsEnabled(Command::ChangeUserPin));
        EXPECT_FALSE(manager.IsEnabled(Command::UnlockUserPin));
        EXPECT_FALSE(manager.IsEnabled(Command::ChangeSOPin));
    };
    expectOnlyTheChange({"Container DF_DEC"});
    // The key can be selected because the last successful login was the one to DF_DEC.
    expectOnlyTheChange({"Container DF_DEC", "private key 2"});
}

}  // namespace
}  // namespace manager
