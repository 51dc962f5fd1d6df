/*
 * Drives the profile dialog in a real main window over a simulated card. The fixture shows the
 * frame, builds its tree and selects the first child of the root, and its Choose sends a menu
 * command straight to the frame. The test body is a callback handed to InNextDialog before the
 * command that opens the dialog runs. Inside it, lists are changed through hand-made events and
 * the controls are looked up again after each change.
 */
#include <gmock/gmock.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include "lib/tables/library.h"
#include "manager/dialogs/profile_form.h"
#include "manager/dialogs/windows/dialog.h"
#include "manager/shell/windows/frame.h"
#include "tests/manager/headless_manager.h"
#include "tests/manager/window_test.h"

namespace manager {
namespace {

using test::Controls;

// SetSelection raises no event in wxWidgets, so the dialog's own handler runs because the event is
// built and processed here.
void Choose(wxDialog& dialog, size_t list, int entry) {
    wxChoice* box = Controls<wxChoice>(dialog).at(list);
    box->SetSelection(entry);
    wxCommandEvent event(wxEVT_CHOICE, box->GetId());
    box->ProcessWindowEvent(event);
}

/// The main window on a blank CardOS V4 card.
struct BlankCardOSWindow : test::WindowTest, test::CardBench {
    BlankCardOSWindow() : CardBench("cardos-v4") {
        tul::InitializeLibrary();
        frame->Show();
        frame->InitTree();
        wxTreeItemIdValue cookie;
        tree.SelectItem(tree.GetFirstChild(tree.GetRootItem(), cookie));
    }
    ~BlankCardOSWindow() override { ForgetCardPin(); }

    // Hides the free Choose inside the tests, which is why they call that one as
    // ::manager::Choose.
    void Choose(Command command) {
        frame->ProcessCommand(static_cast<int>(command));
        wxTheApp->ProcessPendingEvents();
    }

    // Must stay declared before tree, which is looked up in the finished frame and refers into it.
    std::unique_ptr<tzManagerFrame> frame{new tzManagerFrame("Manager", {0, 0}, {800, 500}, KnownFamilies())};
    tzManTreeCtrl& tree = *test::Controls<tzManTreeCtrl>(*frame).at(0);
};

TEST_F(BlankCardOSWindow, OffersThreeProfilesAndKeepsOkOffWhileTheUserPinIsTooShort) {
    InNextDialog([](wxDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Create Token Profile");
        const wxChoice& profiles = *Controls<wxChoice>(dialog).at(0);
        ASSERT_EQ(profiles.GetCount(), 3u);
        EXPECT_EQ(profiles.GetString(1), kPkcs15Profile);
        EXPECT_EQ(Controls<wxChoice>(dialog).size(), 1u) << "the minimum belongs to the PKCS15 profile";

        ::manager::Choose(dialog, 0, 1);
        ASSERT_EQ(Controls<wxChoice>(dialog).size(), 2u);
        // Collected after the profile is chosen, since that choice adds controls to the dialog.
        const std::vector<wxTextCtrl*> fields = Controls<wxTextCtrl>(dialog);
        const char* texts[] = {"0123456789", "12345678", "12345678", "12345", "12345", "1", "Label"};
        for (size_t index = 0; index < std::size(texts); ++index) fields.at(index)->SetValue(texts[index]);
        wxWindow& ok = *dialog.FindWindow(id::Accept);
        EXPECT_TRUE(ok.IsEnabled());
        test::ExpectNothingClipped(dialog);

        // A minimum of 6 makes the five-digit PIN too short at once.
        ::manager::Choose(dialog, 1, 2);
        EXPECT_FALSE(ok.IsEnabled());
        ::manager::Choose(dialog, 1, 0);
        EXPECT_TRUE(ok.IsEnabled());
        ::manager::Choose(dialog, 0, 0);
        EXPECT_EQ(Controls<wxChoice>(dialog).size(), 1u);
        test::ExpectNothingClipped(dialog);
    });
    Choose(Command::CreateTokenProfile);
}

}  // namespace
}  // namespace manager
