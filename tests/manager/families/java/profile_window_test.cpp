/*
 * Takes the real main window through the creation of a token profile on a factory-fresh Java card.
 * Handlers are laid ready with InNextDialog before Choose runs the command, because the dialogs
 * open within it, and they serve in the order in which they were given. The first types the
 * transport key; the later ones only note the titles they meet.
 */
#include <gmock/gmock.h>
#include <wx/app.h>
#include <wx/textctrl.h>

#include "lib/tables/library.h"
#include "manager/shell/windows/frame.h"
#include "sim/java/java_card.h"
#include "tests/manager/headless_manager.h"
#include "tests/manager/window_test.h"

namespace manager {
namespace {

constexpr char kTransportKey[] = "c0ffee0102030405";

/// The main window on a factory-fresh Java card, which waits for its transport key.
struct FreshJavaCardWindow : test::WindowTest, test::CardBench {
    FreshJavaCardWindow() : CardBench("blank-java") {
        sandbox.Set("CARD_TABLES", "full");
        card = &reader->Insert(sim::java::MakeBlankCard(
            {.historicalBytes = sim::Hex(sim::java::chip::kJcop21), .transportKey = sim::Hex(kTransportKey)}));
        // The setting and the card are in place before the library and the tree start, so the tree
        // finds this card when it is first filled.
        tul::InitializeLibrary();
        frame->Show();
        frame->InitTree();
        wxTreeItemIdValue cookie;
        tree.SelectItem(tree.GetFirstChild(tree.GetRootItem(), cookie));
    }

    void Choose(Command command) {
        frame->ProcessCommand(static_cast<int>(command));
        // Handles the events that the command has queued before the test goes on.
        wxTheApp->ProcessPendingEvents();
    }

    std::unique_ptr<tzManagerFrame> frame{new tzManagerFrame("Manager", {0, 0}, {800, 500}, KnownFamilies())};
    // Looked up in the frame, which owns it, so it has to be declared after the frame.
    tzManTreeCtrl& tree = *test::Controls<tzManTreeCtrl>(*frame).at(0);
};

TEST_F(FreshJavaCardWindow, TakesTheTransportKeyUnseenAndThenAsksForTheProfile) {
    InNextDialog([](wxDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Pre-personalization");
        wxTextCtrl& entry = *test::Controls<wxTextCtrl>(dialog).at(0);
        EXPECT_TRUE(entry.HasFlag(wxTE_PASSWORD));
        entry.SetValue(kTransportKey);
        test::Click(dialog, wxID_OK);
    });
    std::vector<std::string> titles;
    const auto cancel = [&](wxDialog& dialog) { titles.push_back(dialog.GetTitle().utf8_string()); };
    InNextDialog(cancel);
    Choose(Command::CreateTokenProfile);

    // The card has taken the key, so the next time no prompt comes before the profile dialog.
    InNextDialog(cancel);
    Choose(Command::CreateTokenProfile);
    // A second prompt for the key would have put Pre-personalization between these two titles.
    EXPECT_THAT(titles, testing::ElementsAre("Create Token Profile", "Create Token Profile"));
}

}  // namespace
}  // namespace manager
