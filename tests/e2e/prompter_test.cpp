#include <gmock/gmock.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/libraries.h"
#include "platform/process.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "progressdlg/qvpd.h"
#include "tests/support/command.h"
#include "tests/support/desktop.h"
#include "tests/support/waiting.h"

namespace {

using platform::Prompts;

class PromptWindows : public testing::Test {
protected:
    Prompts::PinAnswer AnswerPinPrompt(const std::string& text, const std::string& keys) {
        auto answer = std::async([] { return Prompts::Get().AskPin("--help & more"); });
        desktop_->Focus(test::kPinPromptTitle);
        desktop_->Type(text);
        desktop_->Press(keys);
        return answer.get();
    }

    void TryChange(const std::string& oldPin, const std::string& newPin, const std::string& confirmation) {
        desktop_->Focus("Change PIN");
        desktop_->Type(oldPin + "\t" + newPin + "\t" + confirmation);
        desktop_->Press("Return");
    }

    void DismissWarningAndStartOver() {
        desktop_->Focus("Change local user PIN");
        desktop_->Press("Return");
        desktop_->WaitUntilGone("Change local user PIN");
        desktop_->Focus("Change PIN");
        desktop_->Press("shift+Tab shift+Tab");
    }

    // A prompt that is still open must lose its display before its future is waited for.
    std::future<std::optional<Prompts::PinChange>> change_;
    std::future<Prompts::PinAnswer> first_, second_;
    std::optional<test::Desktop> desktop_{std::in_place};
};

TEST_F(PromptWindows, ThePinPromptEndsInThreeWays) {
    const Prompts::PinAnswer entered = AnswerPinPrompt("12 ab", "Return");
    EXPECT_EQ(entered.outcome, Prompts::PinOutcome::Entered);
    EXPECT_EQ(entered.pin.View(), "12 ab");
    EXPECT_EQ(AnswerPinPrompt("", "Return").outcome, Prompts::PinOutcome::Entered);
    EXPECT_EQ(AnswerPinPrompt("1", "Escape").outcome, Prompts::PinOutcome::Cancelled);
    EXPECT_EQ(AnswerPinPrompt("1", "Tab space").outcome, Prompts::PinOutcome::ChangeRequested);
}

// Two programs may ask at once. Were the keyboard to follow the prompt that opens last, the Return that ends a PIN
// typed into the first could confirm the second, empty.
TEST_F(PromptWindows, APromptThatOpensLeavesTheKeyboardWithTheOneBeingTypedInto) {
    first_ = std::async([] { return Prompts::Get().AskPin("first"); });
    const std::string typedInto = desktop_->Focus(test::kPinPromptTitle);
    second_ = std::async([] { return Prompts::Get().AskPin("second"); });
    ASSERT_TRUE(test::Eventually([&] { return desktop_->FindAll(test::kPinPromptTitle).size() == 2; }));
    // What the window manager does with a window that has just been shown.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(desktop_->Focused(), typedInto);
    desktop_->Type("1234");
    desktop_->Press("Return");
    EXPECT_EQ(first_.get().pin.View(), "1234");

    desktop_->Focus(test::kPinPromptTitle);
    desktop_->Type("5678");
    desktop_->Press("Return");
    EXPECT_EQ(second_.get().pin.View(), "5678");
}

TEST_F(PromptWindows, TheChangePromptStaysUntilItsEntriesAreUsable) {
    change_ = std::async([] { return Prompts::Get().AskPinChange(); });
    TryChange("1111", "2222", "2223");
    DismissWarningAndStartOver();
    TryChange("111", "2222", "2222");
    DismissWarningAndStartOver();
    TryChange("1111", "2222", "2222");

    const auto change = change_.get();
    ASSERT_TRUE(change);
    EXPECT_EQ(change->oldPin.View(), "1111");
    EXPECT_EQ(change->newPin.View(), "2222");
}

TEST(Prompts, AreCancelledWithoutAUsableDisplay) {
    const test::ScopedEnvironment wayland("WAYLAND_DISPLAY", "");
    for (const char* name : {"", ":9999"}) {
        const test::ScopedEnvironment display("DISPLAY", name);
        EXPECT_EQ(Prompts::Get().AskPin("").outcome, Prompts::PinOutcome::Cancelled);
        EXPECT_FALSE(Prompts::Get().AskPinChange());
    }
}

TEST(ProgressWindow, MovesUntilItIsClosedTimesOutOrIsUnloaded) {
    const test::Desktop desktop;
    auto library = platform::Libraries::Get().Load(platform::InstalledLibrary("qvpd64"));
    ASSERT_NE(library, nullptr);
    const auto show = library->Find<decltype(QVPDShow)>("QVPDShow");
    const auto shown = [&](const char* title) {
        return test::Eventually([&] { return desktop.Find(title).has_value(); });
    };

    EXPECT_EQ(show("Working", "Please wait...", 500, 640, 400), 0);
    ASSERT_TRUE(shown("Working"));
    // The toolkit learns the size of the title bar only once a window has one, so the point may lie in it.
    constexpr int kTitleBar = 32;
    const test::Desktop::Area area = desktop.ContentArea(*desktop.Find("Working"));
    // In whole pixels, as the window is placed.
    const int centre = area.x + area.width / 2;
    EXPECT_NEAR(centre, 640, 2);
    EXPECT_GT(400, area.y - kTitleBar);
    EXPECT_LT(400, area.y + area.height / 2);
    std::set<std::string> frames;
    EXPECT_TRUE(
        test::Eventually([&] { return frames.insert(desktop.Looks(*desktop.Find("Working"))), frames.size() > 4; }));
    EXPECT_EQ(library->Find<decltype(QVPDClose)>("QVPDClose")(), 0);
    desktop.WaitUntilGone("Working");

    // A window that closed by itself before this looked would be missed: it is shown for longer than the wait, and
    // then its seconds start again from a show of 3 seconds, which alone can close it while the test waits.
    show("Briefly", "", 10 * static_cast<int>(test::kWaitLimit.count()), 640, 400);
    ASSERT_TRUE(shown("Briefly"));
    show("Briefly", "", 3, 640, 400);
    desktop.WaitUntilGone("Briefly");

    show("Last", nullptr, 500, 640, 400);
    ASSERT_TRUE(shown("Last"));
    library.reset();
    desktop.WaitUntilGone("Last");
}

TEST(Pellora, WritesANumberAndNothingElse) {
    const test::Sandbox root;
    const std::string command = platform::InstalledProgram("pellora") + " 'Software\\quorrelvantix\\kelvarin' TIMEOUT ";
    EXPECT_EQ(test::RunCommand(command + "REG_DWORD 600").status, 0);
    EXPECT_NE(test::RunCommand(command + "REG_DWORD -1").status, 0);
    EXPECT_NE(test::RunCommand(command + "REG_SZ 5").status, 0);
    EXPECT_EQ(platform::NumberSetting("TIMEOUT"), 600u);
}

}  // namespace
