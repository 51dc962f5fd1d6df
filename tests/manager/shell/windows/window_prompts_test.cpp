#include "manager/shell/windows/window_prompts.h"

#include <wx/frame.h>
#include <wx/textctrl.h>

#include "tests/manager/window_test.h"

namespace manager {
namespace {

struct WindowPromptsTest : test::WindowTest {
    WindowPromptsTest() : frame(new wxFrame(nullptr, wxID_ANY, "Manager")), prompts(*frame) {}
    ~WindowPromptsTest() override { frame->Destroy(); }

    wxFrame* frame;
    WindowPrompts prompts;
};

TEST_F(WindowPromptsTest, HidesATextAsItIsTypedOnlyWhereTheQuestionIsForASecret) {
    for (const bool masked : {true, false}) {
        InNextDialog([masked](wxDialog& dialog) {
            wxTextCtrl& field = *test::Controls<wxTextCtrl>(dialog).at(0);
            EXPECT_EQ(field.HasFlag(wxTE_PASSWORD), masked);
            field.SetValue("typed");
            test::Click(dialog, wxID_OK);
        });
        EXPECT_EQ(prompts.AskText({.caption = "Erase profile", .message = "PIN", .masked = masked}),
                  tul::Blob("typed"));
    }
}

}  // namespace
}  // namespace manager
