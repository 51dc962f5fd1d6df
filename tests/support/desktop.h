#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sandbox.h"
#include "tests/support/waiting.h"

namespace test {

/// The title of the module's PIN prompt.
inline constexpr char kPinPromptTitle[] = "KLVR PKCS#11";

/// A virtual screen with a window manager, which is the DISPLAY while this object lives, and a person in front of it.
/// What cannot be done throws.
class Desktop {
public:
    Desktop();
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    /// The ids of the visible windows with exactly this title, and the first of them.
    std::vector<std::string> FindAll(const std::string& title) const;
    std::optional<std::string> Find(const std::string& title) const;
    /// Whether that window is open and shown.
    bool IsShown(const std::string& window) const;
    /// The window that has the keyboard.
    std::string Focused() const;
    /// Waits for such a window and gives it the keyboard.
    std::string Focus(const std::string& title) const;
    void WaitUntilGone(const std::string& title) const;

    void Type(const std::string& text) const;
    /// Keys by xdotool's names, separated by blanks: "Tab ctrl+a Return".
    void Press(const std::string& keys) const;
    /// A checksum of what the window shows.
    std::string Looks(const std::string& window) const;
    struct Area {
        int x, y, width, height;
    };
    /// Where the window's content is on the screen, without the window manager's frame.
    Area ContentArea(const std::string& window) const;

private:
    /// Ends the X server, the window manager and the script that started them.
    void EndSession() const;

    TempFolder folder_;
    pid_t processGroup_ = 0;
    std::optional<ScopedEnvironment> display_;
    ScopedEnvironment backend_{"GDK_BACKEND", "x11"};
    // File dialogs would store their state among the real user's settings.
    ScopedEnvironment settings_{"GSETTINGS_BACKEND", "memory"};
    ScopedEnvironment noAccessibilityBus_{"NO_AT_BRIDGE", "1"};
};

/// Someone at a desktop, their own or a given one, who types the PIN into each of the module's PIN prompts on it while
/// this object lives, whichever program shows them. Who forks makes the desktop first and this afterwards: a child
/// could inherit the lock of a thread that it does not have.
class PinTypist {
public:
    explicit PinTypist(std::string pin) : PinTypist(std::move(pin), nullptr) {}
    PinTypist(std::string pin, const Desktop& desktop) : PinTypist(std::move(pin), &desktop) {}
    ~PinTypist();
    PinTypist(const PinTypist&) = delete;
    PinTypist& operator=(const PinTypist&) = delete;

    /// How many prompts have been answered, once the one being answered has closed.
    int Answered() const;

private:
    PinTypist(std::string pin, const Desktop* desktop);
    void Answer();

    std::optional<Desktop> own_;
    const Desktop& desktop_;
    const std::string pin_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> answered_{0};
    /// From the look for a prompt until the prompt found has closed.
    std::atomic<bool> answering_{false};
    std::thread thread_;
};

}  // namespace test
