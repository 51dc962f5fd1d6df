// kelvadmin on a virtual screen, with a card in the real pcscd. These tests also run on the sanitizer build, where
// any finding shows in the exit status.

#include <gmock/gmock.h>

#include <future>

#include "lib/tables/library.h"
#include "platform/certificate_store.h"
#include "tests/e2e/tls_handshake.h"
#include "tests/support/command.h"
#include "tests/support/desktop.h"
#include "tests/support/locations.h"
#include "tests/support/personalisation.h"
#include "tests/support/with_card.h"

namespace {

constexpr char kMainWindow[] = "Quorrelvantix Quillbrook";
constexpr char kProgressWindow[] = "token operation in progress";

// Runs the manager as a separate process and drives it with keystrokes alone. Start comes first,
// since the other helpers need the desktop that it creates. A test ends with Exit or
// ExpectCleanEnd, which collects the exit status. What the manager wrote is held in a future that
// can be read only once, and whether it has been read tells TearDown how the test went.
class Kelvadmin : public testing::Test {
protected:
    // The display goes first, because get() waits for the process to end. The future is still
    // valid only if the test stopped before ExpectCleanEnd, and then the output helps to explain
    // why. A test that returned before Start has no valid future and adds no failure.
    void TearDown() override {
        desktop_.reset();
        if (manager_.valid()) ADD_FAILURE() << "the manager has written:\n" << manager_.get().output;
    }

    // The desktop must exist before the process that shows its window on it. RunCommand returns
    // only when the command has ended, so it gets a thread of its own.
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

    // A tab in the text moves to the next field, so one call can fill a whole dialog:
    // "old\tnew\tnew" fills three fields before Return confirms them.
    void Enter(const std::string& text) {
        desktop_->Type(text);
        desktop_->Press("Return");
    }

    // Waiting for the dialog to go keeps the next keystrokes from landing in it.
    void Finish(const std::string& dialog, const std::string& keys) {
        desktop_->Focus(dialog);
        desktop_->Press(keys);
        desktop_->WaitUntilGone(dialog);
    }

    void Dismiss(const std::string& messageBox) { Finish(messageBox, "Return"); }

    /// The file dialog ignores Return until it has looked at the name.
    void ChooseFile(const std::string& keys, const std::string& dialog, const std::string& path) {
        Choose(keys, dialog);
        desktop_->Type(path);
        // Return is pressed at polls 10, 110, 210 and so on, until the dialog is gone. Looking for
        // the dialog before each press keeps a late Return from reaching the window behind it.
        int polls = 0;
        ASSERT_TRUE(test::Eventually([&] {
            if (!desktop_->Find(dialog)) return true;
            if (++polls % 100 == 10) desktop_->Press("Return");
            return false;
        }));
    }

    // The dialog closes whether or not the PIN was right, so a caller that expects a refusal
    // dismisses the error box afterwards.
    void Login(const std::string& pin) {
        Choose("alt+t l", "Login");
        Enter(pin);
        desktop_->WaitUntilGone("Login");
    }

    void Exit() {
        desktop_->Focus(kMainWindow);
        desktop_->Press("alt+m x");
        ExpectCleanEnd();
    }

    /// The size of the progress window as the X server has it, once it shows.
    std::pair<int, int> ProgressWindowSize() {
        // The predicate keeps the window that the last poll found, so it needn't be looked up
        // again. If none shows in time, the result is 0 by 0, which can't pass for the size of a
        // real window.
        std::optional<std::string> window;
        EXPECT_TRUE(test::Eventually([&] { return (window = desktop_->Find(kProgressWindow)).has_value(); }));
        if (!window) return {};
        const test::Desktop::Area area = desktop_->ContentArea(*window);
        return {area.width, area.height};
    }

    // The window can vanish before the process has ended, so get() then waits for the exit status.
    // It also empties the future, which keeps TearDown quiet.
    void ExpectCleanEnd() {
        desktop_->WaitUntilGone(kMainWindow);
        const test::CommandResult result = manager_.get();
        EXPECT_EQ(result.status, 0) << result.output;
    }

    const std::string program_ = test::BuildPath("bin/kelvadmin");
    // Set when the fixture is constructed, hence before Start, so that the manager inherits it.
    const test::ScopedEnvironment knownLeaks_{"LSAN_OPTIONS",
                                              "suppressions=" + test::SourcePath("tests/data/foreign_leaks.txt")};
    // A manager that still runs must lose its display before it is waited for.
    std::future<test::CommandResult> manager_;
    // Must stay declared after manager_: members are destroyed in reverse order, and the
    // destructor of a future from std::async waits for its thread.
    std::optional<test::Desktop> desktop_;
};

TEST_F(Kelvadmin, WorksWithThePinsOfACardThatIsThenPulled) {
    if (test::RanWithCard("pkcs15")) return;
    tul::InitializeLibrary();
    // The count is read from the card by the test itself, not taken from the manager, so a wrong
    // PIN can be seen to cost exactly one try.
    const int32_t tries = test::OpenAnyToken()->GetUserPinRetries();
    Start(program_);
    // The letter finds the "Token not present." below a closed reader.
    desktop_->Press("t Down Right");

    Choose("alt+t l", "Login");
    Enter("000000");
    Dismiss("Error");
    EXPECT_EQ(test::OpenAnyToken()->GetUserPinRetries(), tries - 1);

    Choose("alt+t p", "Change user PIN");
    Enter(std::string(test::kUserPin) + "\t654321\t654321");
    Dismiss("Info");
    EXPECT_NO_THROW(test::OpenAnyToken()->VerifyUserPin(tul::Blob("654321")));

    Choose("alt+t l", "Login");
    // The card goes while the dialog is open, so even the right PIN has to end in an error box.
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
    // The service is stopped between opening the dialog and confirming it, so the manager finds
    // out only when it uses the PIN.
    test::CardControl("stop");
    Enter(std::string(test::kUserPin));
    Dismiss("Error");
    Exit();
}

TEST_F(Kelvadmin, FindsTheCardWhenPcscdIsStartedAfterIt) {
    if (test::RanWithCard("pkcs15")) return;
    test::CardControl("stop");
    Start(program_);
    // The service starts while this dialog is open, so the reader has to turn up although the main
    // window is blocked.
    Choose("alt+a s", "Supported OS");
    test::CardControl("start");
    Dismiss("Supported OS");

    desktop_->Focus(kMainWindow);
    desktop_->Press("Down Right");
    Choose("alt+t l", "Login");
    // Cancelling the login brings up an error box too, which must be closed before the manager can
    // exit.
    desktop_->Press("Escape");
    Dismiss("Error");
    Exit();
}

// Only the manager runs with the card here, so the test itself needs no RanWithCard.
TEST_F(Kelvadmin, QuitsCleanlyWhenItIsClosedWhileItWaitsForASlowCard) {
    Start(test::WithCard("--delay 200 pkcs15", program_));
    desktop_->Press("Down Right");
    // Without this wait the window could be closed before the card is being read, and the test
    // would pass without testing anything.
    ASSERT_TRUE(test::Eventually([&] { return desktop_->Find(kProgressWindow).has_value(); }));
    desktop_->Focus(kMainWindow);
    desktop_->Press("alt+F4");
    ExpectCleanEnd();
    EXPECT_FALSE(desktop_->Find(kProgressWindow));
}

TEST_F(Kelvadmin, TakesABlankCardThroughAnAdministratorsDayToATlsLogin) {
    if (test::RanWithCard("blank-java")) return;
    const test::TempFolder folder;
    // Each script runs inside the folder, so its files need no paths, and -e ends it at the first
    // command that fails.
    const auto shell = [&](const std::string& commands) {
        return test::OutputOf("cd " + folder.Path() + " && bash -e " + folder.Write("script", commands) +
                              " </dev/null");
    };
    // The authority signs the card's request later on. The old key is there only to be imported
    // and deleted again.
    shell(R"(openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=Authority -keyout ca.key -out ca.pem
             openssl req -x509 -newkey rsa:1024 -nodes -subj /CN=Old -keyout old.key -out old.pem
             openssl pkcs12 -export -legacy -inkey old.key -in old.pem -passout pass:secret -out old.p12)");
    Start(program_);

    Choose("Down alt+m c", "Create Token Profile");
    // The officer's PIN and the user's PIN are each entered twice. Later steps depend on both:
    // Holder22 logs in, and Officer1 unlocks.
    Enter("Ada\tOfficer1\tOfficer1\tHolder22\tHolder22");
    desktop_->WaitUntilGone("Create Token Profile");
    Login("Holder22");
    Choose("alt+k g", "Generate Key Pair");
    Finish("Generate Key Pair", "Tab End Tab space");

    // Past the three folders, the container and the public key. On each page, Next is three steps back.
    const std::string next = "shift+Tab shift+Tab shift+Tab space";
    Choose("Down Down Down Down Down Down alt+t r", "Certificate Request");
    desktop_->Type("Ada\tLovelace");
    desktop_->Press(next);
    desktop_->Type("ada");
    desktop_->Press(next + " " + next);
    desktop_->Type(folder.Path("card.p10"));
    Finish("Certificate Request", next);
    // The request is DER, as -inform says, while the certificate comes out as PEM, the form that
    // the import is given.
    shell("openssl x509 -req -inform der -in card.p10 -CA ca.pem -CAkey ca.key -out card.pem");

    ChooseFile("alt+c i", "Choose a certificate", folder.Path("card.pem"));
    // Yes has the certificate registered in the user's store, where the end of this test looks it
    // up.
    Finish("Confirm", "alt+y");
    Dismiss("Info");

    // An error would stand in the way of closing the dialog.
    Choose("alt+t Down Down Return", "Check Private Key");
    desktop_->Press("a Tab Tab Tab space Tab Tab b Tab Tab Tab space Escape");
    desktop_->WaitUntilGone("Check Private Key");

    Choose("Home Down alt+t p", "Change user PIN");
    Enter("Holder22\tChanged3\tChanged3");
    Dismiss("Info");
    desktop_->Focus(kMainWindow);
    desktop_->Press("alt+t o");
    // Holder22 is no longer the PIN, so three entries use up the tries. Changed3 is right but has
    // to fail as well, which shows that the PIN is blocked.
    for (const char* pin : {"Holder22", "Holder22", "Holder22", "Changed3"}) {
        Login(pin);
        Dismiss("Error");
    }
    Choose("alt+t u", "Unlock user PIN");
    Enter("Officer1\tUnlocked4\tUnlocked4");
    Dismiss("Info");
    Login("Unlocked4");

    ChooseFile("alt+k i", "Choose a PKCS#12 (pfx) file", folder.Path("old.p12"));
    desktop_->Focus("PFX password");
    Enter("secret");
    // No leaves this certificate unregistered, since its container is deleted next.
    Finish("Confirm", "alt+n");
    // From the second reader, back over the new container's three children.
    Choose("End Up Up Up Up alt+t d", "Confirm");
    Finish("Confirm", "alt+y");
    Exit();

    tul::InitializeLibrary();
    const auto token = test::OpenToken<tul::PKCS15Token>();
    // One key and one certificate show that the deletion took the imported pair and left the
    // card's own.
    ASSERT_EQ(token->GetPKCS15PrKeyObjCount(), 1u);
    ASSERT_EQ(token->GetCertificateCount(), 1u);
    const auto registered =
        platform::CertificateStore::Get().Find(platform::Scope::User, token->GetCertificate(0).value);
    ASSERT_TRUE(registered);
    // The store's entry has to lead back to the key: its container name is the key's ID.
    EXPECT_EQ(tul::Blob(registered->containerName), token->GetPKCS15PrKeyObj(0)->iD);

    // A module that was built with the address sanitizer needs its run-time libraries loaded first.
    const std::string client = R"(
        export LD_PRELOAD=$(ldd $KELVARIN_MODULE | awk '/libasan|libstdc/ { printf "%s ", $3 }')
        export ASAN_OPTIONS=detect_leaks=0 PKCS11_MODULE_PATH=$KELVARIN_MODULE
        KEY='pkcs11:type=private;pin-value=Unlocked4')";
    // The exports and the handshake run as one script, so the settings hold for it. The PIN is the
    // one set by the unlocking.
    EXPECT_THAT(shell(client + test::TlsHandshakeScript("ca.pem")), test::ShowsAnAuthenticatedClient());
}

TEST_F(Kelvadmin, ComesToTheFrontWhenItIsStartedAgain) {
    if (test::RanWithCard("pkcs15")) return;
    test::CardControl("stop");
    Start(program_);
    // Focus returns the window's ID, which xdotool needs to minimise it.
    test::OutputOf("xdotool windowminimize " + desktop_->Focus(kMainWindow));
    desktop_->WaitUntilGone(kMainWindow);

    // The second process has to end by itself, with status 0, while the first keeps running and
    // shows its window again.
    EXPECT_EQ(test::RunCommand(program_).status, 0);
    EXPECT_TRUE(test::Eventually([&] { return desktop_->Find(kMainWindow).has_value(); }));
    Exit();
}

TEST_F(Kelvadmin, KeepsTheProgressWindowMovingWhileItWaitsForASlowCard) {
    Start(test::WithCard("--delay 200 pkcs15", program_));
    desktop_->Press("Down Right");
    const std::string window = desktop_->Focus(kProgressWindow);
    // Each round takes a new picture and waits for a different one, so a window that changed once
    // and then froze would still fail.
    for (int change = 0; change < 3; ++change) {
        const std::string looks = desktop_->Looks(window);
        EXPECT_TRUE(test::Eventually([&] { return desktop_->Looks(window) != looks; }));
    }
    desktop_->WaitUntilGone(kProgressWindow);
    Exit();
}

// The progress window is shown again and again in one session: each time at the size that it had when the token was
// opened, also where it follows a dialog that starts a long write.
TEST_F(Kelvadmin, ShowsTheProgressWindowWholeWheneverItIsShownAgain) {
    const test::TempFolder folder;
    test::OutputOf("cd " + folder.Path() +
                   " && openssl req -x509 -newkey rsa:1024 -nodes -subj /CN=Old -keyout old.key -out old.pem 2>&1"
                   " && openssl pkcs12 -export -legacy -inkey old.key -in old.pem -passout pass:secret -out old.p12");
    Start(test::WithCard("--delay 100 pkcs15", program_));
    desktop_->Press("Down Right");
    const std::pair<int, int> whole = ProgressWindowSize();
    // These lower bounds guard the reference itself: if the first showing were already cut short,
    // later ones of the same size would pass.
    EXPECT_GT(whole.first, 100);
    EXPECT_GT(whole.second, 40);
    desktop_->WaitUntilGone(kProgressWindow);
    Login(std::string(test::kUserPin));
    Finish("Confirm", "alt+n");  // The demo key's certificate is not registered.

    Choose("alt+k g", "Generate Key Pair");
    Finish("Generate Key Pair", "Tab End Tab space");
    EXPECT_EQ(ProgressWindowSize(), whole) << "over Generate Key Pair";
    desktop_->WaitUntilGone(kProgressWindow);

    // Here the progress window follows a password dialog instead of the key dialog, and must still
    // have the first size.
    ChooseFile("alt+k i", "Choose a PKCS#12 (pfx) file", folder.Path("old.p12"));
    desktop_->Focus("PFX password");
    Enter("secret");
    EXPECT_EQ(ProgressWindowSize(), whole) << "over the PKCS#12 password";
    Finish("Confirm", "alt+n");
    Exit();
}

}  // namespace
