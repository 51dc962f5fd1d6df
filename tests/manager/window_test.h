#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

#include "tests/support/desktop.h"

namespace test {

/// Runs windows inside the test program, on a virtual screen that all its tests share. Message boxes do not appear:
/// they are recorded and answered. For any other modal dialog the test says beforehand what the user does with it.
class WindowTest : public testing::Test, private wxModalDialogHook {
protected:
    WindowTest();
    ~WindowTest() override;

    /// Runs `user` on the GUI thread once the next dialog is shown. If that leaves it open, it is cancelled.
    void InNextDialog(std::function<void(wxDialog&)> user);

    /// Runs `user` on another thread once the next dialog has the keyboard. It has to close the dialog.
    void AtTheKeyboard(std::function<void(const Desktop&)> user);

    /// The texts of the message boxes since the last call.
    std::vector<std::string> TakeMessages() { return std::exchange(messages_, {}); }

    /// To Yes/No questions.
    int answer_ = wxID_NO;

private:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

    std::deque<std::function<void(wxDialog&)>> users_;
    std::vector<std::string> messages_;
    std::thread keyboard_;
    std::atomic<wxDialog*> typingInto_ = nullptr;
};

/// The shown controls of a class below `parent`, in the order of their creation.
template <class Control>
std::vector<Control*> Controls(const wxWindow& parent) {
    std::vector<Control*> found;
    for (wxWindow* child : parent.GetChildren()) {
        if (!child->IsShown()) continue;
        if (auto* control = dynamic_cast<Control*>(child)) found.push_back(control);
        for (Control* control : Controls<Control>(*child)) found.push_back(control);
    }
    return found;
}

/// Operates the enabled button, check box or radio button with this id as the user would.
void Click(wxWindow& parent, wxWindowID id);

/// Fails the test for each control that has less room than it needs or overlaps another.
void ExpectNothingClipped(wxWindow& window);

}  // namespace test
