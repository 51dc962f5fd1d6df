#pragma once

#include "manager/dialogs/pin_entry.h"
#include "manager/dialogs/windows/dialog.h"

class wxRadioBox;

namespace manager {

class NoticeArea;

class GeneralPinDlg : public Dialog {
public:
    GeneralPinDlg(wxWindow* parent, PinRequest request);

    /// Empty unless the dialog was accepted.
    tul::Blob GetPin() const { return pin_; }

private:
    void Check();
    void OnAccept() override;

    const PinRequest request_;
    tul::Blob pin_;
    wxTextCtrl* field_;
    NoticeArea* notice_;
    wxButton* ok_;
};

class PinChangeDialog : public Dialog {
public:
    PinChangeDialog(wxWindow* parent, const PinChangeRequest& request);

    // The PINs are empty unless the dialog was accepted.
    tul::Blob GetOldPin() const { return pins_.oldPin; }
    tul::Blob GetNewPin() const { return pins_.newPin; }
    bool IsLocalPinChosen() const;

private:
    PinChangeCheck Check();
    void OnAccept() override;

    const PinChangeRequest request_;
    PinChange pins_;
    wxRadioBox* choice_ = nullptr;
    wxTextCtrl* oldPin_;
    wxTextCtrl* newPin_;
    wxTextCtrl* confirmation_;
    NoticeArea* notice_;
    wxButton* ok_;
};

}  // namespace manager
