#include "manager/shell/progress_library.h"

#include "platform/libraries.h"
#include "platform/process.h"
#include "progressdlg/qvpd.h"

namespace manager {
namespace {

/// It stays loaded until the process ends.
platform::Library* library = nullptr;

}  // namespace

void ShowProgressWindow(const std::string& title, const std::string& text, int seconds, int x, int y) {
    if (!library) library = platform::Libraries::Get().Load(platform::InstalledLibrary("qvpd64")).release();
    // A window that can't be closed is worse than none.
    if (!library || !library->Find<decltype(QVPDClose)>("QVPDClose")) return;
    if (auto* show = library->Find<decltype(QVPDShow)>("QVPDShow")) show(title.c_str(), text.c_str(), seconds, x, y);
}

void CloseProgressWindow() {
    if (auto* close = library ? library->Find<decltype(QVPDClose)>("QVPDClose") : nullptr) close();
}

}  // namespace manager
