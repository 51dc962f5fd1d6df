#include "prompter/pin_dialogs.h"

#include <wx/wx.h>

namespace {

constexpr int kIdPin = 1001;
constexpr int kIdPrompt = 1007;
constexpr int kIdPinLabel = 1009;

constexpr int kIdChange = 1001;
constexpr int kIdOldPin = 1002;
constexpr int kIdNewPin = 1003;
constexpr int kIdConfirmPin = 1004;

constexpr size_t kMaxPinCharacters = 255;
constexpr size_t kMinPinBytes = 4;

/// The application that asks has windows of its own, of which this process knows nothing.
constexpr auto kDialogStyle = wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP;

wxTextCtrl* NewPinField(wxWindow* dialog, int id) {
    auto* field = new wxTextCtrl(dialog, id, "", wxDefaultPosition, dialog->FromDIP(wxSize(180, -1)), wxTE_PASSWORD);
    field->SetMaxLength(kMaxPinCharacters);
    return field;
}

platform::Secret PinIn(const wxTextCtrl* field) {
    return platform::Secret(field->GetValue().utf8_str().data());
}

void Arrange(wxDialog& dialog, wxSizer* content) {
    auto* frame = new wxBoxSizer(wxVERTICAL);
    frame->Add(content, wxSizerFlags(1).Expand().DoubleBorder());
    dialog.SetSizerAndFit(frame);
    dialog.CentreOnScreen();
}

}  // namespace

PinDlg::PinDlg(const wxString& prompt)
    : wxDialog(nullptr, wxID_ANY, "KLVR PKCS#11", wxDefaultPosition, wxDefaultSize, kDialogStyle) {
    auto* content = new wxBoxSizer(wxVERTICAL);
    auto* question = new wxStaticText(this, kIdPrompt, "");
    question->SetLabelText(prompt.empty() ? "Insert USER pin" : prompt);
    content->Add(question);

    auto* entry = new wxBoxSizer(wxHORIZONTAL);
    entry->Add(new wxStaticText(this, kIdPinLabel, "PIN:"), wxSizerFlags().CentreVertical());
    pin_ = NewPinField(this, kIdPin);
    entry->Add(pin_, wxSizerFlags(1).CentreVertical().DoubleHorzBorder());
    entry->Add(new wxButton(this, kChangeRequested, "Change PIN"), wxSizerFlags().CentreVertical());
    content->Add(entry, wxSizerFlags().Expand().DoubleBorder(wxTOP | wxBOTTOM));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK, "OK");
    buttons->Add(ok, wxSizerFlags().DoubleBorder(wxRIGHT));
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"));
    content->Add(buttons, wxSizerFlags().Right().Border(wxTOP));

    Arrange(*this, content);
    ok->SetDefault();
    pin_->SetFocus();
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(kChangeRequested); }, kChangeRequested);
}

platform::Secret PinDlg::Pin() const {
    return PinIn(pin_);
}

ChangePinDlg::ChangePinDlg()
    : wxDialog(nullptr, wxID_ANY, "Change PIN", wxDefaultPosition, wxDefaultSize, kDialogStyle) {
    auto* fields = new wxFlexGridSizer(2, FromDIP(wxSize(12, 6)));
    const auto addField = [&](const char* label, int id) {
        fields->Add(new wxStaticText(this, wxID_ANY, label), wxSizerFlags().CentreVertical());
        wxTextCtrl* field = NewPinField(this, id);
        fields->Add(field);
        return field;
    };
    oldPin_ = addField("Old PIN", kIdOldPin);
    newPin_ = addField("New PIN", kIdNewPin);
    confirmPin_ = addField("Conferma nuovo PIN", kIdConfirmPin);

    auto* buttons = new wxGridSizer(1, FromDIP(wxSize(0, 6)));
    auto* change = new wxButton(this, kIdChange, "Change");
    buttons->Add(change, wxSizerFlags().Expand());
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), wxSizerFlags().Expand());

    auto* content = new wxBoxSizer(wxHORIZONTAL);
    content->Add(fields);
    content->Add(buttons, wxSizerFlags().TripleBorder(wxLEFT));

    Arrange(*this, content);
    change->SetDefault();
    oldPin_->SetFocus();
    change->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnChange(); });
}

platform::Secret ChangePinDlg::OldPin() const {
    return PinIn(oldPin_);
}

platform::Secret ChangePinDlg::NewPin() const {
    return PinIn(newPin_);
}

void ChangePinDlg::OnChange() {
    const auto warn = [this](const char* text) {
        wxMessageBox(text, "Change local user PIN", wxOK | wxICON_WARNING | wxSTAY_ON_TOP, this);
    };
    if (NewPin().View() != PinIn(confirmPin_).View()) {
        warn("The new password and its validation failed.");
    } else if (NewPin().View().size() < kMinPinBytes || OldPin().View().size() < kMinPinBytes) {
        warn("PIN too short.");
    } else {
        EndModal(wxID_OK);
    }
}
