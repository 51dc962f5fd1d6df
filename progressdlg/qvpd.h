#pragma once

// The exports of qvpd64, which shows a waiting window that keeps moving while its caller is blocked on a card.
// Both return 0 in every case: where no window can be shown, there is none.

extern "C" {

/// Shows the window, or moves and restarts it, centred on the screen point (x, y). It hides itself after that many
/// seconds. Texts are UTF-8.
[[gnu::visibility("default")]] int QVPDShow(const char* title, const char* text, int seconds, int x, int y);

/// Hides the window.
[[gnu::visibility("default")]] int QVPDClose();
}
