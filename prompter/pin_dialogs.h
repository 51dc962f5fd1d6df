#pragma once

#include <wx/dialog.h>

#include "platform/child_process.h"

class wxCheckBox;
class wxTextCtrl;

/// Asks for a PIN. It ends with wxID_OK, wxID_CANCEL or kChangeRequested.
class PinDlg : public wxDialog {
public:
    static constexpr int kChangeRequested = 1000;

    /// An empty prompt asks for the user PIN. With `offersHex` the user may type the PIN's bytes in hexadecimal.
    explicit PinDlg(const wxString& prompt, bool offersHex = false);

    platform::Secret Pin() const;

private:
    void OnOk();

    wxTextCtrl* pin_;
    wxCheckBox* hex_ = nullptr;
};

/// Asks for the old PIN and twice for the new one. It ends with wxID_OK, once the entries are usable, or wxID_CANCEL.
class ChangePinDlg : public wxDialog {
public:
    explicit ChangePinDlg(bool offersHex = false);

    platform::Secret OldPin() const;
    platform::Secret NewPin() const;

private:
    void OnChange();

    wxTextCtrl* oldPin_;
    wxTextCtrl* newPin_;
    wxTextCtrl* confirmPin_;
    wxCheckBox* hex_ = nullptr;
};
