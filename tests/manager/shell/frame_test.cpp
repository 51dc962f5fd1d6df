/*
 * Drives the real main window over a simulated reader and card: tests select tree nodes and choose
 * commands, then check what the menus, the property list and the dialogs show. The MainWindow
 * fixture builds the frame, fills its tree and expands the first reader, and the fixtures derived
 * from it put in other families. News from the reader reaches the window as events posted to the
 * application, so Choose and Eventually process these before a test looks. A command that opens a
 * dialog does not return until the dialog is closed, so its handler is queued with InNextDialog
 * before the command is chosen.
 */
#include "manager/shell/windows/frame.h"

#include <gmock/gmock.h>
#include <wx/app.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "lib/tables/library.h"
#include "manager/families/generic/token.h"
#include "manager/families/tables.h"
#include "manager/shell/commands/item_data.h"
#include "manager/shell/windows/list_ctrl.h"
#include "tests/manager/headless_manager.h"
#include "tests/manager/window_test.h"
#include "tests/support/personalisation.h"

namespace manager {
namespace {

using testing::ElementsAre;

// No row for a particular token, profile or card system is given, so each token falls to
// GenericToken.
const Families kGenericOnly{.otherTokens = &CreateToken<GenericToken>};

/// Leaves the login and the registration to the popup menus.
struct PopupLoginItemData : tzTreeItemData {
    using tzTreeItemData::tzTreeItemData;
    // The base class sets the menu bar by the node's own rules first. In the other order its
    // refresh could enable the two withheld entries again.
    void RefreshNode() override {
        tzTreeItemData::RefreshNode();
        static constexpr Command kWithheld[] = {Command::Login, Command::RegisterCertificate};
        GetTree().DisableMenuBarCommands(kWithheld);
    }
};
// The row is keyed by the profile name of GenericToken, so PopupLoginItemData takes effect for the
// tokens that the generic family creates.
const ProfileNameRow kPopupLogin[] = {{GenericToken::kProfileName, &CreateItemData<PopupLoginItemData>}};

/// The main window, with the first reader expanded.
struct MainWindow : test::WindowTest, test::CardBench {
    // CardBench is a base class, so the reader and its card exist before the frame is built and
    // are still there while it is destroyed. The tree is filled before it is expanded, since the
    // reader's item is looked up as the root's first child.
    explicit MainWindow(const Families& families = kGenericOnly)
        : CardBench("pkcs15"), frame(new tzManagerFrame("Manager", {0, 0}, {800, 500}, families)) {
        tul::InitializeLibrary();
        frame->Show();
        frame->InitTree();
        tree.Expand(Child(tree.GetRootItem()));
    }

    // A parent without children gives an invalid item, which the tests use through IsOk to see
    // that a reader has gone.
    wxTreeItemId Child(const wxTreeItemId& parent) {
        wxTreeItemIdValue cookie;
        return tree.GetFirstChild(parent, cookie);
    }
    wxTreeItemId Reader() { return Child(tree.GetRootItem()); }

    // Pending events are processed before each look at the condition. Without that, a change
    // reported by the reader would stay in the queue and the condition could never come true.
    [[nodiscard]] bool Eventually(const std::function<bool()>& condition) {
        return test::Eventually([&] { return wxTheApp->ProcessPendingEvents(), condition(); });
    }

    // Takes the same way as a click on the menu entry, so a disabled entry starts nothing. Events
    // that the command has posted are processed before it returns.
    void Choose(Command command) {
        frame->ProcessCommand(static_cast<int>(command));
        wxTheApp->ProcessPendingEvents();
    }

    /// A disabled entry is in brackets.
    static std::vector<std::string> Entries(const wxMenu& menu) {
        std::vector<std::string> labels;
        for (const wxMenuItem* item : menu.GetMenuItems()) {
            const std::string label = item->GetItemLabelText().ToStdString();
            // Separators are tested first, as they have no label of their own. An enabled Login
            // gives "Login", a disabled one "(Login)".
            labels.push_back(item->IsSeparator() ? "-" : item->IsEnabled() ? label : '(' + label + ')');
        }
        return labels;
    }
    // Menus count from zero, so this is the second one of the bar, whose entries change with the
    // selected node.
    std::vector<std::string> TokenMenu() { return Entries(*frame->GetMenuBar()->GetMenu(1)); }
    /// Of the selected node.
    std::vector<std::string> PopupMenu() {
        // A new menu is filled on each call, so nothing is left from the node before. A node must
        // be selected, as the result is dereferenced.
        wxMenu menu;
        tzManTreeCtrl::FillPopupMenu(menu, *tree.GetObjectTree().GetSelectedObject());
        return Entries(menu);
    }

    /// Of all menus.
    std::vector<std::string> EnabledEntries() {
        std::vector<std::string> labels;
        for (size_t i = 0; i < frame->GetMenuBar()->GetMenuCount(); ++i) {
            for (const wxMenuItem* item : frame->GetMenuBar()->GetMenu(i)->GetMenuItems()) {
                if (!item->IsSeparator() && item->IsEnabled()) labels.push_back(item->GetItemLabelText().ToStdString());
            }
        }
        return labels;
    }

    // Must stay declared before the tree, whose reference is looked up inside this frame. Once the
    // frame is reset, that reference may no longer be used.
    std::unique_ptr<tzManagerFrame> frame;
    tzManTreeCtrl& tree = *test::Controls<tzManTreeCtrl>(*frame).at(0);
};

TEST_F(MainWindow, ShowsTheRowsAndMenuEntriesOfTheSelectedNode) {
    // Each selection takes the menu's first separator with it, and puts one before the menu's last entry.
    const std::vector<std::string> menu = TokenMenu();
    // No node has been selected by the test yet, but these are the reader's entries: the last step
    // selects the reader and expects the same list.
    EXPECT_THAT(menu, ElementsAre("Login", "(Logout)", "Change User PIN", "Change SO PIN", "-", "Unlock User PIN"));
    EXPECT_EQ(frame->GetPropertyList().GetItemText(0), "ATR");

    // The second node below the reader brings two entries of its own, which go in front of the
    // common ones, and has no rows in the property list.
    tree.SelectItem(tree.GetNextSibling(Child(Reader())));
    EXPECT_THAT(TokenMenu(), ElementsAre("(Generate Secret Key)", "(Store Secret Key)", "Login", "(Logout)",
                                         "Change User PIN", "Change SO PIN", "-", "Unlock User PIN"));
    EXPECT_EQ(frame->GetPropertyList().GetItemCount(), 0);

    tree.SelectItem(Reader());
    // Comparing with the first list shows that the two entries are taken out again and that no
    // separator is lost or doubled on the way.
    EXPECT_EQ(TokenMenu(), menu);
}

TEST(PropertyList, CopiesARowAsItsNameATabAndItsValue) {
    // The value holds a tab itself. It is copied unchanged, so the copied row has two tabs and its
    // first one ends the name.
    const wxString name = "Label", value = "Demo\tcard";
    EXPECT_EQ(tzListCtrl::CopiedText(tzListCtrl::kCopyRow, name, value), "Label\tDemo\tcard");
    EXPECT_EQ(tzListCtrl::CopiedText(tzListCtrl::kCopyParameter, name, value), name);
    EXPECT_EQ(tzListCtrl::CopiedText(tzListCtrl::kCopyValue, name, value), value);
}

TEST_F(MainWindow, EnablesWhatTheSelectedNodeAllowsAndTheManualAlways) {
    tree.SelectItem(tree.GetRootItem());
    EXPECT_THAT(EnabledEntries(), ElementsAre("Exit", "Supported OS", "Manual"));
    tree.SelectItem(Reader());
    EXPECT_THAT(EnabledEntries(), ElementsAre("Open Token", "Exit", "Login", "Change User PIN", "Change SO PIN",
                                              "Unlock User PIN", "Supported OS", "PKCS#11 Info", "CSP Info", "Manual"));
    reader->Remove();
    // The removal is noticed some time later, so the test waits for the count to fall from ten
    // entries to four before it compares their names.
    EXPECT_TRUE(Eventually([&] { return EnabledEntries().size() == 4; }));
    EXPECT_THAT(EnabledEntries(), ElementsAre("Open Token", "Exit", "Supported OS", "Manual"));
}

TEST_F(MainWindow, AsksForTheUserPinTimeoutItselfWhateverTheNodeSays) {
    // The setting is in place before a second frame is built, as the frame of the fixture was
    // created without it. The 90 seconds are shown as whole minutes: 90 / 60 gives 1.
    sandbox.Set("USER_PIN_TIMEOUT_SECONDS", "90");
    const std::unique_ptr<tzManagerFrame> withTimeout{new tzManagerFrame("Manager", {0, 0}, {800, 500}, kGenericOnly)};
    withTimeout->InitTree();
    tzManTreeCtrl& itsTree = *test::Controls<tzManTreeCtrl>(*withTimeout).at(0);
    // The root item allows no token command, so an answer here shows that the frame handles the
    // timeout without the selected node.
    itsTree.SelectItem(itsTree.GetRootItem());
    withTimeout->ProcessCommand(static_cast<int>(Command::UserPinTimeout));
    wxTheApp->ProcessPendingEvents();
    EXPECT_THAT(TakeMessages(), ElementsAre("User PIN timeout is 1 minutes. Do you wish to select new one?"));
}

struct MainWindowOfAFamily : MainWindow {
    MainWindowOfAFamily() : MainWindow({.otherTokens = &CreateToken<GenericToken>, .profiles = kPopupLogin}) {}
};

TEST_F(MainWindowOfAFamily, DisablesTheEntriesThatTheFamilyLeavesToThePopupMenus) {
    tree.SelectItem(Reader());
    EXPECT_THAT(TokenMenu(),
                ElementsAre("(Login)", "(Logout)", "Change User PIN", "Change SO PIN", "-", "Unlock User PIN"));
    // The menus follow each node's rules first, and each selection anew.
    tree.SelectItem(tree.GetRootItem());
    EXPECT_THAT(EnabledEntries(), ElementsAre("Exit", "Supported OS", "Manual"));
    tree.SelectItem(Reader());
    EXPECT_THAT(EnabledEntries(), testing::Contains("Change User PIN"));
    EXPECT_THAT(EnabledEntries(), testing::Not(testing::Contains("Login")));
    // A command whose entry is disabled does not run.
    Choose(Command::Login);
    // Login would have opened a dialog or left a message, had it run.
    EXPECT_THAT(TakeMessages(), testing::IsEmpty());
}

struct MainWindowOfKnownFamilies : MainWindow {
    MainWindowOfKnownFamilies() : MainWindow(KnownFamilies()) {}

    /// The first item, depth first, whose text begins so.
    wxTreeItemId Find(std::string_view start, const wxTreeItemId& from) {
        // The item itself is compared before its children, so a parent wins over a child with the
        // same beginning. Each level of the recursion has its own cookie, and an invalid item
        // means that nothing below matched.
        if (tree.GetItemText(from).utf8_string().starts_with(start)) return from;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree.GetFirstChild(from, cookie); child.IsOk();
             child = tree.GetNextChild(from, cookie)) {
            if (const wxTreeItemId found = Find(start, child); found.IsOk()) return found;
        }
        return {};
    }
    // Leaves the item selected. A missing item comes back as a text, such as "no item Container",
    // so the comparison fails with the name instead of going on with an invalid item.
    std::vector<std::string> PopupMenuOf(std::string_view start) {
        const wxTreeItemId item = Find(start, tree.GetRootItem());
        if (!item.IsOk()) return {"no item " + std::string(start)};
        tree.SelectItem(item);
        return PopupMenu();
    }
};

TEST_F(MainWindowOfKnownFamilies, EnablesThePopupEntriesThatNeedALoginOnlyDuringIt) {
    // The chosen entry's command runs without being asked about again.
    const struct {
        std::string_view item;
        std::vector<std::string> before, during;
    } rows[] = {
        {"Simulated reader", {"Open Token", "Login", "(Logout)"}, {"Open Token", "(Login)", "Logout"}},
        {"Secret Keys", {"(Generate Secret Key)", "(Store Secret Key)"}, {"Generate Secret Key", "Store Secret Key"}},
        {"Container",
         {"(Change Container Label)", "(Delete Container)"},
         {"Change Container Label", "Delete Container"}},
    };
    // The same rows are walked before and after the login, so each pair of lists differs by the
    // login alone.
    for (const auto& row : rows) EXPECT_EQ(PopupMenuOf(row.item), row.before) << row.item;

    // The walk ended on the container, so the reader is selected again before the login.
    tree.SelectItem(Reader());
    InNextDialog([](wxDialog& dialog) {
        test::Controls<wxTextCtrl>(dialog).at(0)->SetValue(std::string(test::kUserPin));
        test::Click(dialog, wxID_OK);
    });
    Choose(Command::Login);
    // The login offers to register the card's certificate, which is declined.
    EXPECT_EQ(TakeMessages().size(), 1u);
    for (const auto& row : rows) EXPECT_EQ(PopupMenuOf(row.item), row.during) << row.item;
}

TEST_F(MainWindow, NeitherClosesNorLosesItsReaderUnderADialog) {
    // The selected node lies two levels below the reader, so the loss of the reader would take
    // away the very item whose command is running.
    tree.SelectItem(Child(tree.GetLastChild(Reader())));
    InNextDialog([&](wxDialog& dialog) {
        reader->Unplug(test::SimulatedReader::kName);
        EXPECT_FALSE(frame->Close());
        test::Controls<wxTextCtrl>(dialog).at(0)->SetValue("123456");
        // Gives the removal a chance to be carried out while the dialog is open. The reader's item
        // must outlast it, since the command still has to return to its node.
        wxTheApp->ProcessPendingEvents();
        EXPECT_TRUE(Reader().IsOk());
        test::Click(dialog, wxID_OK);
    });
    Choose(Command::Login);
    // The reader is gone by the time the PIN is confirmed, and the user gets one message about it.
    // The item is removed after the command has ended.
    EXPECT_EQ(TakeMessages().size(), 1u);
    EXPECT_TRUE(Eventually([&] { return !Reader().IsOk(); }));
    EXPECT_THAT(TokenMenu(), testing::Contains("(Login)"));
}

TEST_F(MainWindow, KeepsItsItemsWhileTheTreeControlHandlesInput) {
    // Empties the queue first, so that the pending event awaited below comes from the unplugged
    // reader.
    wxTheApp->ProcessPendingEvents();
    reader->Unplug(test::SimulatedReader::kName);
    // Uses the waiting function of the test library, not the fixture's, which would process the
    // event and remove the item that the next lines need.
    ASSERT_TRUE(test::Eventually([] { return wxTheApp->HasPendingEvents(); }));
    const wxTreeItemId item = Child(Reader());
    tree.SelectItem(item);
    EXPECT_EQ(tree.GetSelection(), item);
    EXPECT_TRUE(Eventually([&] { return !Reader().IsOk(); }));
}

TEST_F(MainWindow, RunsAChosenCommandBeforeWhatTheUserDoesNext) {
    InNextDialog([](wxDialog& dialog) {
        test::Controls<wxTextCtrl>(dialog).at(0)->SetValue(std::string(test::kUserPin));
        test::Click(dialog, wxID_OK);
    });
    Choose(Command::Login);
    ASSERT_THAT(TokenMenu(), testing::Contains("(Login)"));
    // Keys typed ahead open the menu again before the next idle moment.
    frame->ProcessCommand(static_cast<int>(Command::Logout));
    // No events are processed after Logout here, so the menu must show its effect as soon as
    // ProcessCommand returns.
    EXPECT_THAT(TokenMenu(), testing::Contains("Login"));
}

TEST_F(MainWindow, RunsACommandThatIsChosenWhileAnotherRunsOnceThatHasEnded) {
    std::vector<std::string> dialogs;
    InNextDialog([&](wxDialog& dialog) {
        dialogs.push_back(dialog.GetTitle().utf8_string());
        // Chosen while Login waits in its dialog. Neither the pending events nor the idle step may
        // start it yet, so the number of dialogs stays at one.
        Choose(Command::ChangeUserPin);
        wxTheApp->ProcessIdle();
        EXPECT_EQ(dialogs.size(), 1u);
        test::Controls<wxTextCtrl>(dialog).at(0)->SetValue(std::string(test::kUserPin));
        test::Click(dialog, wxID_OK);
    });
    // Queued behind the first handler, so it receives the dialog of the command that had to wait.
    InNextDialog([&](wxDialog& dialog) { dialogs.push_back(dialog.GetTitle().utf8_string()); });
    Choose(Command::Login);
    wxTheApp->ProcessIdle();
    EXPECT_THAT(dialogs, ElementsAre("Login", "Change user PIN"));
}

TEST_F(MainWindow, StartsNoCommandOnceItIsClosed) {
    // Closing schedules the frame for destruction but leaves the object in place, so the next
    // command still reaches a living frame and must be ignored there.
    frame->ProcessCommand(static_cast<int>(Command::Exit));
    Choose(Command::Login);
    EXPECT_THAT(TakeMessages(), testing::IsEmpty());
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(frame.get()));
}

TEST_F(MainWindow, CanBeDestroyedWhileEventsAreUnderWay) {
    reader->Remove();
    reader->Plug("Another reader");
    // The frame goes while the news of both reader changes may still be on its way. Processing the
    // queue afterwards must not reach it, and no connection to the reader may stay open.
    frame.reset();
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(reader->OpenConnections(), 0u);
}

}  // namespace
}  // namespace manager
