#include "progressdlg/qvpd.h"

#include <mutex>

#include "platform/child_process.h"
#include "platform/process.h"
#include "platform/prompter_protocol.h"

namespace {

namespace prompter = platform::prompter;

/// The window. A child process draws it, because the toolkit cannot serve a second thread of the caller's process.
/// That child starts with the first Show and has ended when this object is gone.
class qvProgressDialogUI {
public:
    void Show(const std::string& title, const std::string& text, int seconds, int x, int y) {
        const std::vector<std::string> request{
            prompter::kShow, title, text, std::to_string(seconds), std::to_string(x), std::to_string(y)};
        const std::lock_guard lock(mutex_);
        if (Send(request) || !platform::HasDisplay()) return;
        child_ = platform::Pipe::ToChild(platform::InstalledProgram(prompter::kProgram), {prompter::kProgress});
        Send(request);
    }

    void Close() {
        const std::lock_guard lock(mutex_);
        if (child_) child_->Send(prompter::kClose);
    }

private:
    bool Send(const std::vector<std::string>& texts) {
        for (const std::string& text : texts) {
            if (!child_ || !child_->Send(text)) return false;
        }
        return true;
    }

    std::mutex mutex_;
    std::unique_ptr<platform::Pipe> child_;
};

qvProgressDialogUI window;

}  // namespace

int QVPDShow(const char* title, const char* text, int seconds, int x, int y) {
    try {
        window.Show(title ? title : "", text ? text : "", seconds, x, y);
    } catch (const std::exception&) {
        // The card operation goes on without a window.
    }
    return 0;
}

int QVPDClose() {
    window.Close();
    return 0;
}
