/*
 * Drives the TPM dialogs of ModalDialogs through their controls and checks when they let the user
 * accept and what the answer then holds. A test hands InNextDialog a function first and only then
 * asks, since the call that asks returns once the dialog has been answered.
 */
#include <gmock/gmock.h>
#include <wx/textctrl.h>

#include "manager/dialogs/windows/dialog.h"
#include "manager/dialogs/windows/modal_dialogs.h"
#include "manager/families/tpm/dialogs.h"
#include "tests/manager/window_test.h"

namespace manager {
namespace {

using test::Controls;

class TpmDialogs : public test::WindowTest {
protected:
    ModalDialogs dialogs_{nullptr};
};

// The fields are picked by their position, so the order of the controls in each dialog is part of
// what is checked: password and repetition in the first, and the name before both in the second.
TEST_F(TpmDialogs, TakeOkOnlyOnceThePasswordIsConfirmed) {
    InNextDialog([](wxDialog& dialog) {
        test::ExpectNothingClipped(dialog);
        const std::vector<wxTextCtrl*> fields = Controls<wxTextCtrl>(dialog);
        ASSERT_EQ(fields.size(), 2u);
        EXPECT_TRUE(fields[0]->HasFlag(wxTE_PASSWORD) && fields[1]->HasFlag(wxTE_PASSWORD));
        fields[0]->SetValue("Owner");
        EXPECT_FALSE(dialog.FindWindow(id::Accept)->IsEnabled());
        fields[1]->SetValue("owner");
        EXPECT_FALSE(dialog.FindWindow(id::Accept)->IsEnabled()) << "the case counts";
        fields[1]->SetValue("Owner");
        test::Click(dialog, id::Accept);
    });
    const auto owner = dialogs_.AskProfile(TSSTakeOwnershipDlg());
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->Text(ProfileField::SOPin), "Owner");

    InNextDialog([](wxDialog& dialog) {
        test::ExpectNothingClipped(dialog);
        const std::vector<wxTextCtrl*> fields = Controls<wxTextCtrl>(dialog);
        ASSERT_EQ(fields.size(), 3u);
        EXPECT_FALSE(fields[0]->HasFlag(wxTE_PASSWORD));
        // The passwords agree here, so the empty name alone can keep Accept disabled. The Cyrillic
        // text also has to come back as the same UTF-8.
        fields[1]->SetValue(wxString::FromUTF8("Пароль"));
        fields[2]->SetValue(wxString::FromUTF8("Пароль"));
        EXPECT_FALSE(dialog.FindWindow(id::Accept)->IsEnabled()) << "without a name";
        fields[0]->SetValue("someone");
        test::Click(dialog, id::Accept);
    });
    const auto user = dialogs_.AskProfile(TSSCreateTPMUserDlg());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->Text(ProfileField::UserName), "someone");
    EXPECT_EQ(user->Text(ProfileField::UserPin), "Пароль");
}

// Nothing is changed before Accept, so these values are what the dialog preselects: the first
// usage, with its length given as text.
TEST_F(TpmDialogs, OfferTheKeyUsagesWithTheirLengths) {
    InNextDialog([](wxDialog& dialog) {
        test::ExpectNothingClipped(dialog);
        test::Click(dialog, id::Accept);
    });
    const auto choice = dialogs_.AskKeyPair(TSSKeyPairGenDlg());
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->index, 0u);
    EXPECT_EQ(choice->name, "Sign and Bind Key");
    EXPECT_EQ(choice->parameter, "512");
}

}  // namespace
}  // namespace manager
