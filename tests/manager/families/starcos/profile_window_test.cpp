/*
 * Opens the real main window on a simulated blank StarCOS card, starts the creation of a token
 * profile and types into the dialog to see when OK is enabled. The fixture prepares the library,
 * the window and the selection; each row of limits then names a card, the profiles to be offered
 * and the shortest PIN. The checks are handed over before the command is sent, since they run
 * inside the dialog that the command opens.
 */
#include <gmock/gmock.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include "lib/cards/configuration.h"
#include "lib/cards/recognition/card_os_reg.h"
#include "lib/tables/library.h"
#include "manager/dialogs/profile_form.h"
#include "manager/dialogs/windows/dialog.h"
#include "manager/shell/windows/frame.h"
#include "tests/manager/headless_manager.h"
#include "tests/manager/window_test.h"

namespace manager {
namespace {

using test::Controls;

/// The main window on a blank StarCOS card.
struct BlankStarcosWindow : test::WindowTest, test::CardBench {
    // The library is set up first and the user's card list read next, both before InitTree fills
    // the tree, so that the card is already known when the window looks at it.
    explicit BlankStarcosWindow(std::string_view kind) : CardBench(kind) {
        tul::InitializeLibrary();
        // The card is known as STARCOS 3.0 only from ATRList.ini.
        if (const auto path = tul::UserCardsPath()) tul::CardOSReg::ReadUserCardsINI(*path);
        frame->Show();
        frame->InitTree();
        wxTreeItemIdValue cookie;
        tree.SelectItem(tree.GetFirstChild(tree.GetRootItem(), cookie));
    }
    // The dialog keeps the last card PIN beyond its own life. Without this the next test would
    // find the card PIN field already filled in.
    ~BlankStarcosWindow() override { ForgetCardPin(); }

    // Events that the command has queued are handled before this returns, so that a test sees
    // their effects.
    void CreateProfile() {
        frame->ProcessCommand(static_cast<int>(Command::CreateTokenProfile));
        wxTheApp->ProcessPendingEvents();
    }

    // The frame has to be declared before the tree: members are initialised in this order, and the
    // reference is looked up among the controls of the frame.
    std::unique_ptr<tzManagerFrame> frame{new tzManagerFrame("Manager", {0, 0}, {800, 500}, KnownFamilies())};
    tzManTreeCtrl& tree = *test::Controls<tzManTreeCtrl>(*frame).at(0);
};

struct Limits {
    const char* kind;
    std::vector<std::string> profiles;
    /// The shortest SO PIN and user PIN.
    size_t pinMinimum;
};

struct StarcosProfileWindow : testing::WithParamInterface<Limits>, BlankStarcosWindow {
    StarcosProfileWindow() : BlankStarcosWindow(GetParam().kind) {}
};

// Starts from entries that are valid but for a card PIN one character short, then breaks one rule
// at a time and mends it before the next, so that each disabled OK has a single cause.
TEST_P(StarcosProfileWindow, DemandsAnEightCharacterCardPinAndThePinLimitsOfTheChip) {
    InNextDialog([](wxDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Create Token Profile");
        const wxChoice& profiles = *Controls<wxChoice>(dialog).at(0);
        ASSERT_EQ(profiles.GetCount(), GetParam().profiles.size());
        for (size_t index = 0; index < profiles.GetCount(); ++index) {
            EXPECT_EQ(profiles.GetString(index), GetParam().profiles[index]);
        }
        const std::vector<wxTextCtrl*> fields = Controls<wxTextCtrl>(dialog);
        ASSERT_EQ(fields.size(), 7u) << "card PIN, two PINs with their confirmations, serial number and label";
        // For a minimum of 6 this is "111111", and substr(1) below gives the five characters that
        // are just too few.
        const std::string shortest(GetParam().pinMinimum, '1');
        const std::string texts[] = {"1234567", shortest, shortest, shortest, shortest, "S", ""};
        for (size_t index = 0; index < std::size(texts); ++index) fields.at(index)->SetValue(texts[index]);
        wxWindow& ok = *dialog.FindWindow(id::Accept);
        EXPECT_FALSE(ok.IsEnabled()) << "a card PIN of seven characters";
        fields.at(0)->SetValue("12345678");
        EXPECT_TRUE(ok.IsEnabled());
        // The PIN and its confirmation change together; otherwise OK could be disabled by their
        // difference and the length would go untested.
        fields.at(1)->SetValue(shortest.substr(1));
        fields.at(2)->SetValue(shortest.substr(1));
        EXPECT_FALSE(ok.IsEnabled()) << "an SO PIN below the minimum";
        fields.at(1)->SetValue("123456789");
        fields.at(2)->SetValue("123456789");
        EXPECT_FALSE(ok.IsEnabled()) << "an SO PIN above the maximum";
        fields.at(1)->SetValue(shortest);
        fields.at(2)->SetValue(shortest);
        fields.at(5)->SetValue(std::string(17, 'S'));
        EXPECT_FALSE(ok.IsEnabled()) << "a serial number of 17 characters";
        fields.at(5)->SetValue(std::string(16, 'S'));
        EXPECT_TRUE(ok.IsEnabled());
        test::ExpectNothingClipped(dialog);
    });
    CreateProfile();
}

// The first eight characters, such as "starcos3", serve as the test's name, because GoogleTest
// takes no hyphen in one.
INSTANTIATE_TEST_SUITE_P(Chips, StarcosProfileWindow,
                         testing::Values(Limits{"starcos3-blank", {kCorporateProfile, kPkcs15Profile}, 6},
                                         Limits{"starcos2-blank", {kCorporateProfile}, 4}),
                         [](const auto& info) { return std::string(info.param.kind).substr(0, 8); });

}  // namespace
}  // namespace manager
