// kelvadmin on a virtual screen, with a card in the real pcscd. These tests also run on the sanitizer build, where
// any finding shows in the exit status.

#include <gmock/gmock.h>

#include <future>

#include "lib/tables/library.h"
#include "tests/support/command.h"
#include "tests/support/desktop.h"
#include "tests/support/locations.h"
#include "tests/support/personalisation.h"
#include "tests/support/with_card.h"

namespace {

constexpr char kMainWindow[] = "Quorrelvantix Quillbrook";
constexpr char kProgressWindow[] = "token operation in progress";

class Kelvadmin : public testing::Test {
protected:
    void Start(const std::string& command) {
        desktop_.emplace();
        manager_ = std::async(std::launch::async, test::RunCommand, command);
        desktop_->Focus(kMainWindow);
    }

    /// Opens a dialog through the menus, which the manager does as soon as it is free to.
    void Choose(const std::string& keys, const std::string& dialog) {
        desktop_->Focus(kMainWindow);
        desktop_->Press(keys);
        desktop_->Focus(dialog);
    }

    void Enter(const std::string& text) {
        desktop_->Type(text);
        desktop_->Press("Return");
    }

    void Dismiss(const std::string& messageBox) {
        desktop_->Focus(messageBox);
        desktop_->Press("Return");
        desktop_->WaitUntilGone(messageBox);
    }

    void Exit() {
        desktop_->Focus(kMainWindow);
        desktop_->Press("alt+m x");
        ExpectCleanEnd();
    }

    void ExpectCleanEnd() {
        desktop_->WaitUntilGone(kMainWindow);
        const test::CommandResult result = manager_.get();
        EXPECT_EQ(result.status, 0) << result.output;
    }

    const std::string program_ = test::BuildPath("bin/kelvadmin");
    const test::ScopedEnvironment knownLeaks_{"LSAN_OPTIONS",
                                              "suppressions=" + test::SourcePath("tests/data/foreign_leaks.txt")};
    // A manager that still runs must lose its display before it is waited for.
    std::future<test::CommandResult> manager_;
    std::optional<test::Desktop> desktop_;
};

TEST_F(Kelvadmin, WorksWithThePinsOfACardThatIsThenPulled) {
    if (test::RanWithCard("pkcs15")) return;
    tul::InitializeLibrary();
    const int32_t tries = test::OpenAnyToken()->GetUserPinRetries();
    Start(program_);
    desktop_->Press("Down Right");

    Choose("alt+t l", "Login");
    Enter("000000");
    Dismiss("Error");
    EXPECT_EQ(test::OpenAnyToken()->GetUserPinRetries(), tries - 1);

    Choose("alt+t p", "Change user PIN");
    Enter(std::string(test::kUserPin) + "\t654321\t654321");
    Dismiss("Info");
    EXPECT_NO_THROW(test::OpenAnyToken()->VerifyUserPin(tul::Blob("654321")));

    Choose("alt+t l", "Login");
    test::CardControl("pull");
    Enter("654321");
    Dismiss("Error");
    Exit();
}

TEST_F(Kelvadmin, LosesItsReaderUnderADialog) {
    if (test::RanWithCard("pkcs15")) return;
    Start(program_);
    desktop_->Press("Down Right");
    Choose("alt+t l", "Login");
    test::CardControl("stop");
    Enter(std::string(test::kUserPin));
    Dismiss("Error");
    Exit();
}

TEST_F(Kelvadmin, FindsTheCardWhenPcscdIsStartedAfterIt) {
    if (test::RanWithCard("pkcs15")) return;
    test::CardControl("stop");
    Start(program_);
    Choose("alt+a s", "Supported OS");
    test::CardControl("start");
    Dismiss("Supported OS");

    desktop_->Focus(kMainWindow);
    desktop_->Press("Down Right");
    Choose("alt+t l", "Login");
    desktop_->Press("Escape");
    Dismiss("Error");
    Exit();
}

TEST_F(Kelvadmin, QuitsCleanlyWhenItIsClosedWhileItWaitsForASlowCard) {
    Start(test::WithCard("--delay 200 pkcs15", program_));
    desktop_->Press("Down Right");
    ASSERT_TRUE(test::Eventually([&] { return desktop_->Find(kProgressWindow).has_value(); }));
    desktop_->Focus(kMainWindow);
    desktop_->Press("alt+F4");
    ExpectCleanEnd();
    EXPECT_FALSE(desktop_->Find(kProgressWindow));
}

TEST_F(Kelvadmin, ComesToTheFrontWhenItIsStartedAgain) {
    if (test::RanWithCard("pkcs15")) return;
    test::CardControl("stop");
    Start(program_);
    test::OutputOf("xdotool windowminimize " + desktop_->Focus(kMainWindow));
    desktop_->WaitUntilGone(kMainWindow);

    EXPECT_EQ(test::RunCommand(program_).status, 0);
    EXPECT_TRUE(test::Eventually([&] { return desktop_->Find(kMainWindow).has_value(); }));
    Exit();
}

TEST_F(Kelvadmin, KeepsTheProgressWindowMovingWhileItWaitsForASlowCard) {
    Start(test::WithCard("--delay 200 pkcs15", program_));
    desktop_->Press("Down Right");
    const std::string window = desktop_->Focus(kProgressWindow);
    for (int change = 0; change < 3; ++change) {
        const std::string looks = desktop_->Looks(window);
        EXPECT_TRUE(test::Eventually([&] { return desktop_->Looks(window) != looks; }));
    }
    desktop_->WaitUntilGone(kProgressWindow);
    Exit();
}

}  // namespace
