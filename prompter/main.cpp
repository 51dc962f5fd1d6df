// prompter draws windows for the PKCS#11 module and the progress-window library, which link no GUI toolkit.
// platform/prompter_protocol.h tells how it is spoken to.

#include <wx/wx.h>

#include <cstdlib>
#include <thread>

#include "platform/child_process.h"
#include "platform/prompter_protocol.h"
#include "prompter/pin_dialogs.h"
#include "prompter/progress_window.h"

namespace {

using namespace platform::prompter;
using platform::Pipe;

/// The process ends at once when the parent is done with it or gone, whatever window is open.
std::string NextText(Pipe& parent) {
    const std::optional<platform::Secret> text = parent.Receive();
    if (!text) std::_Exit(EXIT_SUCCESS);
    return std::string(text->View());
}

void AskPin(Pipe& parent, const wxString& prompt, bool offersHex) {
    PinDlg dialog(prompt, offersHex);
    const int ending = dialog.ShowModal();
    parent.Send(ending == wxID_OK ? kConfirmed : ending == PinDlg::kChangeRequested ? kChangeRequested : kCancelled);
    if (ending == wxID_OK) parent.Send(dialog.Pin().View());
}

void AskPinChange(Pipe& parent, bool offersHex) {
    ChangePinDlg dialog(offersHex);
    const bool confirmed = dialog.ShowModal() == wxID_OK;
    parent.Send(confirmed ? kConfirmed : kCancelled);
    if (!confirmed) return;
    parent.Send(dialog.OldPin().View());
    parent.Send(dialog.NewPin().View());
}

/// Runs beside the GUI thread, and hands each request over to it.
[[noreturn]] void FollowProgressRequests(Pipe& parent, ProgressWindow* window) {
    while (true) {
        if (NextText(parent) != kShow) {
            window->CallAfter([=] { window->Stop(); });
            continue;
        }
        const wxString title = wxString::FromUTF8(NextText(parent));
        const wxString text = wxString::FromUTF8(NextText(parent));
        const int seconds = std::stoi(NextText(parent));
        const wxPoint centre{std::stoi(NextText(parent)), std::stoi(NextText(parent))};
        window->CallAfter([=] { window->Start(title, text, seconds, centre); });
    }
}

[[noreturn]] void EndWithParent(Pipe& parent) {
    while (true) NextText(parent);
}

int Run(Pipe& parent, std::string_view window, const std::vector<wxString>& texts) {
    if (window == kProgress) {
        // The window comes and goes; the process ends only with its parent.
        wxTheApp->SetExitOnFrameDelete(false);
        std::thread(FollowProgressRequests, std::ref(parent), new ProgressWindow).detach();
        return wxTheApp->OnRun();
    }

    std::thread(EndWithParent, std::ref(parent)).detach();
    if ((window == kAskPin || window == kAskHexPin) && texts.size() == 1) {
        AskPin(parent, texts[0], window == kAskHexPin);
    } else if (window == kAskPinChange || window == kAskHexPinChange) {
        AskPinChange(parent, window == kAskHexPinChange);
    } else if ((window == kInformation || window == kError) && texts.size() == 2) {
        wxMessageBox(texts[0], texts[1], wxOK | wxSTAY_ON_TOP | (window == kError ? wxICON_ERROR : wxICON_INFORMATION));
        parent.Send(kConfirmed);
    } else {
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return EXIT_FAILURE;
    const std::unique_ptr<Pipe> parent = Pipe::ToParent();
    std::vector<wxString> texts;
    for (int i = 2; i < argc; ++i) texts.push_back(wxString::FromUTF8(argv[i]));
    const std::string window = argv[1];

    int toolkitArguments = 1;  // A text must not be taken for one of the toolkit's options.
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(toolkitArguments, argv)) return EXIT_FAILURE;

    // No clean-up: the other thread is still waiting on the pipe.
    std::_Exit(Run(*parent, window, texts));
}
