#include "tests/manager/window_test.h"

#include <wx/wx.h>

/// Fontconfig keeps its configuration until the process ends, and so does Mesa's GLX, which GTK loads for the display.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the leak sanitizer's own name
extern "C" [[gnu::visibility("default")]] const char* __lsan_default_suppressions() {
    // The TSS provider loses the key structures that it parses while it changes a password.
    return "leak:libfontconfig\nleak:libGLX_mesa\nleak:libtspi.so";
}

namespace test {
namespace {

/// GTK connects to a display once in the life of a process.
class Session {
public:
    Session() {
        wxApp::SetInstance(new wxApp);
        int argc = 0;
        if (!wxEntryStart(argc, static_cast<char**>(nullptr))) throw std::runtime_error("wxWidgets did not start");
        wxTheApp->SetExitOnFrameDelete(false);
        wxSetAssertHandler(
            [](const wxString& file, int line, const wxString&, const wxString& condition, const wxString& text) {
                ADD_FAILURE_AT(file.utf8_str(), line) << condition.utf8_string() << ": " << text.utf8_string();
            });
    }
    ~Session() { wxEntryCleanup(); }

    static const Desktop& Open() {
        static const Session session;
        return session.desktop_;
    }

private:
    Desktop desktop_;
};

void CancelIfOpen(wxDialog& dialog) {
    if (dialog.IsModal()) dialog.EndModal(wxID_CANCEL);
}

}  // namespace

WindowTest::WindowTest() {
    Session::Open();
    Register();
}

WindowTest::~WindowTest() {
    EXPECT_TRUE(users_.empty()) << "an expected dialog did not appear";
    EXPECT_EQ(messages_, std::vector<std::string>()) << "unexpected message boxes";
}

void WindowTest::InNextDialog(std::function<void(wxDialog&)> user) {
    users_.push_back([user = std::move(user)](wxDialog& dialog) {
        user(dialog);
        CancelIfOpen(dialog);
    });
}

void WindowTest::AtTheKeyboard(std::function<void(const Desktop&)> user) {
    users_.push_back([this, user = std::move(user)](wxDialog& dialog) {
        typingInto_ = &dialog;
        keyboard_ = std::thread([this, user, title = dialog.GetTitle().utf8_string()] {
            try {
                Session::Open().Focus(title);
                user(Session::Open());
                if (!Eventually([this] { return !typingInto_; })) throw std::runtime_error(title + " stays open");
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
                wxTheApp->CallAfter([] {
                    for (wxWindow* window : wxTopLevelWindows) window->Close();
                });
            }
        });
    });
}

int WindowTest::Enter(wxDialog* dialog) {
    if (const auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
        messages_.push_back(box->GetMessage().utf8_string());
        return box->GetMessageDialogStyle() & wxYES_NO ? answer_ : wxID_OK;
    }
    if (users_.empty()) {
        ADD_FAILURE() << "unexpected dialog " << dialog->GetTitle().utf8_string();
        return wxID_CANCEL;
    }
    dialog->CallAfter([dialog, user = users_.front()] { user(*dialog); });
    users_.pop_front();
    return wxID_NONE;
}

void WindowTest::Exit(wxDialog* dialog) {
    if (dialog != typingInto_) return;
    typingInto_ = nullptr;
    keyboard_.join();
}

void Click(wxWindow& parent, wxWindowID id) {
    for (wxControl* control : Controls<wxControl>(parent)) {
        if (control->GetId() != id || !control->IsEnabled()) continue;
        wxCommandEvent event(wxEVT_BUTTON, id);
        if (auto* box = dynamic_cast<wxCheckBox*>(control)) {
            box->SetValue(!box->GetValue());
            event.SetEventType(wxEVT_CHECKBOX);
        } else if (auto* radio = dynamic_cast<wxRadioButton*>(control)) {
            radio->SetValue(true);
            event.SetEventType(wxEVT_RADIOBUTTON);
        }
        event.SetEventObject(control);
        control->ProcessWindowEvent(event);
        return;
    }
    ADD_FAILURE() << "nothing to click with the id " << id;
}

void ExpectNothingClipped(wxWindow& window) {
    std::vector<wxRect> taken;
    for (wxWindow* child : window.GetChildren()) {
        if (!child->IsShown()) continue;
        SCOPED_TRACE(child->GetName().utf8_string() + " \"" + child->GetLabel().utf8_string() + '"');
        const wxRect place = child->GetRect();
        EXPECT_TRUE(wxRect(window.GetSize()).Contains(place));
        EXPECT_GE(place.width, child->GetEffectiveMinSize().x);
        EXPECT_GE(place.height, child->GetEffectiveMinSize().y);
        for (const wxRect& other : taken) EXPECT_FALSE(place.Intersects(other));
        taken.push_back(place);
        if (dynamic_cast<wxPanel*>(child) || dynamic_cast<wxStaticBox*>(child)) ExpectNothingClipped(*child);
    }
}

}  // namespace test
