#pragma once

#include <wx/dialog.h>

#include "platform/child_process.h"

class wxTextCtrl;

/// Asks for a PIN. It ends with wxID_OK, wxID_CANCEL or kChangeRequested.
class PinDlg : public wxDialog {
public:
    static constexpr int kChangeRequested = 1000;

    /// An empty prompt asks for the user PIN.
    explicit PinDlg(const wxString& prompt);

    platform::Secret Pin() const;

private:
    wxTextCtrl* pin_;
};

/// Asks for the old PIN and twice for the new one. It ends with wxID_OK, once the entries are usable, or wxID_CANCEL.
class ChangePinDlg : public wxDialog {
public:
    ChangePinDlg();

    platform::Secret OldPin() const;
    platform::Secret NewPin() const;

private:
    void OnChange();

    wxTextCtrl* oldPin_;
    wxTextCtrl* newPin_;
    wxTextCtrl* confirmPin_;
};
