#include "manager/dialogs/windows/pin_dialogs.h"

#include <wx/wx.h>

#include "manager/dialogs/windows/form.h"
#include "manager/widgets/text.h"

namespace manager {

/// Red text in a space that is kept free for it, so that nothing moves while the user types.
class NoticeArea : public wxStaticText {
public:
    explicit NoticeArea(wxWindow* parent)
        : wxStaticText(parent, wxID_ANY, {}, wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE) {
        const bool dark = wxSystemSettings::GetAppearance().IsDark();
        SetForegroundColour(dark ? wxColour(0xFF, 0x7B, 0x72) : wxColour(0xC0, 0x1C, 0x28));
        SetMinSize({kColumns * GetCharWidth(), kLines * GetCharHeight()});
    }

    void Say(std::string_view notice) {
        SetLabelText(widgets::FromUtf8(notice));
        Wrap(std::max(GetSize().x, GetMinWidth()));
    }

private:
    static constexpr int kColumns = 40;
    static constexpr int kLines = 3;
};

namespace {

struct ChangeCaptions {
    const char* title;
    const char* oldPin;
    const char* newPin;
    const char* confirmation;
};

ChangeCaptions CaptionsOf(PinChangeKind kind) {
    switch (kind) {
        case PinChangeKind::SOPin:
            return {"Change SO PIN", "Old SO PIN:", "New SO PIN:", "Confirm new SO PIN:"};
        case PinChangeKind::UserPin:
            return {"Change user PIN", "Old user PIN:", "New user PIN:", "Confirm new user PIN:"};
        case PinChangeKind::Unlock:
            return {"Unlock user PIN", "SO PIN:", "New user PIN:", "Confirm new user PIN:"};
        case PinChangeKind::TpmUser:
            return {"Change TPM user password", "Old password", "New password", "Confirm new password"};
        case PinChangeKind::TpmOwner:
            return {"Change TPM Owner password", "Old password", "New password", "Confirm new password"};
    }
    return {"", "", "", ""};
}

wxRadioBox* NewPinChoice(wxWindow* parent, PinChoice choice) {
    const bool globalOrLocal = choice == PinChoice::GlobalOrLocal;
    const wxString entries[] = {Translated(globalOrLocal ? "global PIN" : "user PIN"),
                                Translated(globalOrLocal ? "local PIN" : "PIN 2")};
    return new wxRadioBox(parent, id::Third, {}, wxDefaultPosition, wxDefaultSize, 2, entries, 2,
                          int{wxRA_SPECIFY_COLS} | wxBORDER_NONE);
}

/// Whoever comes back to the window goes on with the PIN.
void FocusOnActivation(wxDialog& dialog, wxTextCtrl* field) {
    field->SetFocus();
    dialog.Bind(wxEVT_ACTIVATE, [field](wxActivateEvent& event) {
        if (event.GetActive()) field->SetFocus();
        event.Skip();
    });
}

}  // namespace

GeneralPinDlg::GeneralPinDlg(wxWindow* parent, PinRequest request)
    : Dialog(parent, "Login"), request_(std::move(request)) {
    Add(new wxStaticText(this, wxID_ANY, Translated(request_.prompt)));
    Form form(this);
    field_ = form.AddField("PIN:", id::Text, wxTE_PASSWORD);
    Add(form.Sizer());
    Add(notice_ = new NoticeArea(this));
    ok_ = AddAcceptButton("OK", wxID_OK);
    AddDismissButton("Cancel", wxID_CANCEL);

    Bind(wxEVT_TEXT, [this](wxCommandEvent&) { Check(); });
    FocusOnActivation(*this, field_);
    // With a PIN pad nobody types, and so nobody would learn what to do.
    if (request_.mode == PinEntryMode::PinPad) Check();
}

void GeneralPinDlg::Check() {
    const PinCheck check = CheckPin(request_, BytesOf(*field_));
    ok_->Enable(check.acceptable);
    notice_->Say(check.notice);
}

void GeneralPinDlg::OnAccept() {
    notice_->Say("");
    const std::optional<tul::Blob> pin = AcceptPin(request_, BytesOf(*field_));
    if (pin) pin_ = *pin;
    EndModal(pin ? kAccepted : kDismissed);
}

PinChangeDialog::PinChangeDialog(wxWindow* parent, const PinChangeRequest& request)
    : Dialog(parent, CaptionsOf(request.kind).title), request_(request) {
    if (request.choice != PinChoice::None) Add(choice_ = NewPinChoice(this, request.choice));

    const ChangeCaptions captions = CaptionsOf(request.kind);
    Form form(this);
    oldPin_ = form.AddField(captions.oldPin, id::CheckedText, wxTE_PASSWORD);
    newPin_ = form.AddField(captions.newPin, id::CheckedText, wxTE_PASSWORD);
    confirmation_ = form.AddField(captions.confirmation, id::CheckedText, wxTE_PASSWORD);
    Add(form.Sizer());
    Add(notice_ = new NoticeArea(this));
    ok_ = AddAcceptButton("OK", wxID_OK);
    AddDismissButton("Cancel", wxID_CANCEL);

    Bind(wxEVT_TEXT, [this](wxCommandEvent&) { Check(); });
    FocusOnActivation(*this, oldPin_);
}

bool PinChangeDialog::IsLocalPinChosen() const {
    return choice_ && choice_->GetSelection() == 1;
}

PinChangeCheck PinChangeDialog::Check() {
    PinChangeCheck check = CheckPinChange(request_, {BytesOf(*oldPin_), BytesOf(*newPin_), BytesOf(*confirmation_)});
    ok_->Enable(check.acceptable);
    if (check.notice) notice_->Say(*check.notice);
    return check;
}

void PinChangeDialog::OnAccept() {
    pins_ = Check().pins;
    EndModal(kAccepted);
}

}  // namespace manager
