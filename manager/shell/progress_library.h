#pragma once

#include <string>

// The waiting window of qvpd64, which is loaded from the product's own folder on first use. Without the library there
// is no window, and no error.

namespace manager {

/// Centres the window on the screen point (x, y). Texts are UTF-8.
void ShowProgressWindow(const std::string& title, const std::string& text, int seconds, int x, int y);
void CloseProgressWindow();

}  // namespace manager
