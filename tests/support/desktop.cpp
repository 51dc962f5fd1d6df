#include "tests/support/desktop.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/command.h"

namespace test {
namespace {

/// $1 is a folder in which it leaves the display's number, and "ready" once windows are managed; $2 the PIN prompt's
/// title.
/// Xvfb is given a number because it would not see the displays in other network namespaces, and take their sockets.
/// Another test's screen may have drawn the same number: Xvfb then ends at once, and another is drawn.
/// A PIN prompt that opens does not take the keyboard: whoever types gives it to the prompt first, and so knows that
/// the Return that ends the PIN goes to the prompt that has it. Another program's prompt that took the keyboard in
/// between would be confirmed empty.
constexpr char kSession[] = R"(
    exec >/dev/null 2>&1
    trap 'trap "" TERM; kill 0; wait; exit' TERM
    sed "s|<applications>|&<application title=\"$2\"><focus>no</focus></application>|" \
        /etc/xdg/openbox/rc.xml >"$1/rc.xml"
    until [ -s "$1/number" ]; do
        Xvfb :$(shuf -n 1 -i 1000-50000) -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$1/number" &
        while [ ! -s "$1/number" ] && kill -0 $! 2>/dev/null; do sleep 0.02; done
    done
    DISPLAY=:$(cat "$1/number") HOME=$1 openbox --sm-disable --config-file "$1/rc.xml" --startup "touch $1/ready" &
    wait)";

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? "'\\''" : std::string(1, c);
    return quoted + "'";
}

std::string ExactPattern(const std::string& text) {
    std::string pattern = "^";
    for (const char c : text) {
        if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

}  // namespace

Desktop::Desktop() : processGroup_(fork()) {
    if (processGroup_ < 0) throw std::runtime_error("cannot fork");
    if (processGroup_ == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A shell that starts with TERM ignored cannot trap it, and would then never end.
        signal(SIGTERM, SIG_DFL);
        execl("/bin/sh", "sh", "-c", kSession, "sh", folder_.Path().c_str(), kPinPromptTitle, nullptr);
        _exit(127);
    }
    if (!Eventually([&] { return std::filesystem::exists(folder_.Path("ready")); })) {
        EndSession();  // else it would go on starting X servers that cannot start
        throw std::runtime_error("Xvfb and openbox did not start");
    }
    display_.emplace("DISPLAY", ":" + FirstLine(folder_.Read("number")));
}

Desktop::~Desktop() {
    EndSession();
}

void Desktop::EndSession() const {
    kill(processGroup_, SIGTERM);
    waitpid(processGroup_, nullptr, 0);
}

std::vector<std::string> Desktop::FindAll(const std::string& title) const {
    const CommandResult found = RunCommand("xdotool search --onlyvisible --name " + Quoted(ExactPattern(title)));
    std::vector<std::string> windows;
    std::istringstream lines(found.status == 0 ? found.output : "");
    for (std::string line; std::getline(lines, line);) windows.push_back(line);
    return windows;
}

std::optional<std::string> Desktop::Find(const std::string& title) const {
    const std::vector<std::string> windows = FindAll(title);
    return windows.empty() ? std::nullopt : std::optional(windows.front());
}

bool Desktop::IsShown(const std::string& window) const {
    // Unlike a search, which fails now and then while windows come and go, this fails only for a window that is gone.
    return RunCommand("xwininfo -id " + window).output.find("Map State: IsViewable") != std::string::npos;
}

std::string Desktop::Focused() const {
    return FirstLine(RunCommand("xdotool getwindowfocus").output);
}

std::string Desktop::Focus(const std::string& title) const {
    std::optional<std::string> window;
    const bool focused = Eventually([&] {
        window = Find(title);
        return window && RunCommand("xdotool windowactivate " + *window + " getwindowfocus").output == *window + "\n";
    });
    if (!focused) throw std::runtime_error("no window \"" + title + "\" got the keyboard");
    return *window;
}

void Desktop::WaitUntilGone(const std::string& title) const {
    if (!Eventually([&] { return !Find(title); })) throw std::runtime_error("the window \"" + title + "\" stays");
}

void Desktop::Type(const std::string& text) const {
    OutputOf("LC_ALL=C.UTF-8 xdotool type -- " + Quoted(text));
}

void Desktop::Press(const std::string& keys) const {
    OutputOf("xdotool key " + keys);
}

std::string Desktop::Looks(const std::string& window) const {
    return OutputOf("xwd -silent -id " + window + " | tail -c +4096 | cksum");  // The header has addresses in it.
}

Desktop::Area Desktop::ContentArea(const std::string& window) const {
    Area area{};
    const std::string shell = OutputOf("xdotool getwindowgeometry --shell " + window);
    if (std::sscanf(shell.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &area.x, &area.y, &area.width,
                    &area.height) != 4) {
        throw std::runtime_error("no geometry for the window " + window);
    }
    return area;
}

PinTypist::PinTypist(std::string pin, const Desktop* desktop)
    : own_(desktop ? std::nullopt : std::make_optional<Desktop>()),
      desktop_(desktop ? *desktop : *own_),
      pin_(std::move(pin)),
      thread_([this] { Answer(); }) {}

PinTypist::~PinTypist() {
    stopping_ = true;
    thread_.join();
}

int PinTypist::Answered() const {
    // The program goes on as soon as its prompt closes, perhaps before this has seen it close.
    if (!Eventually([&] { return !answering_; })) throw std::runtime_error("a PIN prompt stays open");
    return answered_;
}

void PinTypist::Answer() {
    while (!stopping_) {
        answering_ = true;
        const std::vector<std::string> prompts = desktop_.FindAll(kPinPromptTitle);
        if (prompts.empty()) {
            answering_ = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        // Several programs may ask at once, and the window manager decides which of them gets the keyboard.
        const auto isPrompt = [&](const std::string& window) {
            return std::find(prompts.begin(), prompts.end(), window) != prompts.end();
        };
        std::string window = desktop_.Focused();
        // A new prompt waits for the keyboard until it is given it.
        if (!isPrompt(window)) {
            RunCommand("xdotool windowactivate " + prompts.front());
            window = desktop_.Focused();
        }
        if (isPrompt(window)) {
            // Replaces what an earlier try has typed, in this prompt or, with the keyboard taken away, in another.
            desktop_.Press("ctrl+a BackSpace");
            desktop_.Type(pin_);
            // Should the keyboard have gone elsewhere all the same, this one is answered anew.
            if (desktop_.Focused() == window) {
                desktop_.Press("Return");
                const auto closed = [&] { return !desktop_.IsShown(window); };
                // If it stays, it is answered anew.
                if (Eventually(closed)) ++answered_;
            }
        }
        answering_ = false;
    }
}

}  // namespace test
