#include "prompter/pin_dialogs.h"

#include <wx/wx.h>

#include <optional>
#include <string>

#include "prompter/hex_pin.h"

namespace {

constexpr int kIdPin = 1001;
constexpr int kIdPrompt = 1007;
constexpr int kIdPinLabel = 1009;

constexpr int kIdChange = 1001;
constexpr int kIdOldPin = 1002;
constexpr int kIdNewPin = 1003;
constexpr int kIdConfirmPin = 1004;

constexpr int kIdHex = 1011;
constexpr int kIdChangeHex = 1005;
constexpr auto kHexLabel = "&Hexadecimal Input Mode";

constexpr size_t kMaxPinCharacters = 255;
/// What the PIN dialog takes where it offers hexadecimal input.
constexpr size_t kMaxHexModePinCharacters = 63;
constexpr size_t kMinPinBytes = 4;

/// The application that asks has windows of its own, of which this process knows nothing.
constexpr auto kDialogStyle = wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP;

wxTextCtrl* NewPinField(wxWindow* dialog, int id, size_t maxCharacters = kMaxPinCharacters) {
    auto* field = new wxTextCtrl(dialog, id, "", wxDefaultPosition, dialog->FromDIP(wxSize(180, -1)), wxTE_PASSWORD);
    field->SetMaxLength(maxCharacters);
    return field;
}

bool IsHex(const wxCheckBox* hex) {
    return hex && hex->IsChecked();
}

/// The text as typed or, in hexadecimal mode, the bytes that it spells; nothing if it spells none.
std::optional<platform::Secret> ValueIn(const wxTextCtrl* field, const wxCheckBox* hex) {
    const platform::Secret text(field->GetValue().utf8_str().data());
    if (!IsHex(hex)) return text;
    const std::optional<std::string> bytes = BytesOfHexPin(text.View());
    if (!bytes) return std::nullopt;
    return platform::Secret(*bytes);
}

platform::Secret PinIn(const wxTextCtrl* field, const wxCheckBox* hex) {
    return ValueIn(field, hex).value_or(platform::Secret());
}

wxCheckBox* AddHexBox(wxDialog& dialog, wxSizer& sizer, int id) {
    auto* box = new wxCheckBox(&dialog, id, kHexLabel);
    sizer.Add(box, wxSizerFlags().Border(wxTOP));
    return box;
}

void WarnNotHex(wxWindow* parent, const char* caption) {
    wxMessageBox("The PIN is not hexadecimal.", caption, wxOK | wxICON_WARNING | wxSTAY_ON_TOP, parent);
}

void Arrange(wxDialog& dialog, wxSizer* content) {
    auto* frame = new wxBoxSizer(wxVERTICAL);
    frame->Add(content, wxSizerFlags(1).Expand().DoubleBorder());
    dialog.SetSizerAndFit(frame);
    dialog.CentreOnScreen();
}

}  // namespace

PinDlg::PinDlg(const wxString& prompt, bool offersHex)
    : wxDialog(nullptr, wxID_ANY, "KLVR PKCS#11", wxDefaultPosition, wxDefaultSize, kDialogStyle) {
    auto* content = new wxBoxSizer(wxVERTICAL);
    auto* question = new wxStaticText(this, kIdPrompt, "");
    question->SetLabelText(prompt.empty() ? "Insert USER pin" : prompt);
    content->Add(question);

    auto* entry = new wxBoxSizer(wxHORIZONTAL);
    entry->Add(new wxStaticText(this, kIdPinLabel, "PIN:"), wxSizerFlags().CentreVertical());
    pin_ = NewPinField(this, kIdPin, offersHex ? kMaxHexModePinCharacters : kMaxPinCharacters);
    entry->Add(pin_, wxSizerFlags(1).CentreVertical().DoubleHorzBorder());
    entry->Add(new wxButton(this, kChangeRequested, "Change PIN"), wxSizerFlags().CentreVertical());
    content->Add(entry, wxSizerFlags().Expand().DoubleBorder(wxTOP | wxBOTTOM));
    if (offersHex) hex_ = AddHexBox(*this, *content, kIdHex);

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
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); });
}

platform::Secret PinDlg::Pin() const {
    return PinIn(pin_, hex_);
}

void PinDlg::OnOk() {
    // Nothing goes to the card until the text spells bytes.
    if (!ValueIn(pin_, hex_)) return WarnNotHex(this, "KLVR PKCS#11");
    EndModal(wxID_OK);
}

ChangePinDlg::ChangePinDlg(bool offersHex)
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

    auto* entries = new wxBoxSizer(wxVERTICAL);
    entries->Add(fields);
    if (offersHex) hex_ = AddHexBox(*this, *entries, kIdChangeHex);

    auto* content = new wxBoxSizer(wxHORIZONTAL);
    content->Add(entries);
    content->Add(buttons, wxSizerFlags().TripleBorder(wxLEFT));

    Arrange(*this, content);
    change->SetDefault();
    oldPin_->SetFocus();
    change->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnChange(); });
}

platform::Secret ChangePinDlg::OldPin() const {
    return PinIn(oldPin_, hex_);
}

platform::Secret ChangePinDlg::NewPin() const {
    return PinIn(newPin_, hex_);
}

void ChangePinDlg::OnChange() {
    const auto warn = [this](const char* text) {
        wxMessageBox(text, "Change local user PIN", wxOK | wxICON_WARNING | wxSTAY_ON_TOP, this);
    };
    if (!ValueIn(oldPin_, hex_) || !ValueIn(newPin_, hex_) || !ValueIn(confirmPin_, hex_)) {
        WarnNotHex(this, "Change local user PIN");
    } else if (NewPin().View() != PinIn(confirmPin_, hex_).View()) {
        warn("The new password and its validation failed.");
    } else if (NewPin().View().size() < kMinPinBytes || OldPin().View().size() < kMinPinBytes) {
        warn("PIN too short.");
    } else {
        EndModal(wxID_OK);
    }
}
