/*
 * Provides the frame that the manager's dialogs build on: a column of parts over a row of buttons,
 * both filled by the derived constructors. Run then sizes and centres the finished window and
 * turns the modal result into a yes or no. Buttons, Escape and the close box all end the dialog
 * through EndModal, and only kAccepted counts as a yes.
 */
#include "manager/dialogs/windows/dialog.h"

#include <wx/wx.h>

#include "manager/libext/catalogue.h"
#include "manager/widgets/message_boxes.h"
#include "manager/widgets/modal_keys.h"
#include "manager/widgets/text.h"

namespace manager {
namespace {

wxSizerFlags PartFlags(bool grows) {
    return wxSizerFlags(grows ? 1 : 0).Expand().Border(wxLEFT | wxRIGHT | wxTOP, kMargin);
}

}  // namespace

wxString Translated(std::string_view english) {
    return english.empty() ? wxString() : widgets::FromUtf8(Translate(english));
}

tul::Blob BytesOf(const wxTextCtrl& field) {
    return widgets::ToCardBytes(field.GetValue());
}

Dialog::Dialog(wxWindow* parent, std::string_view title, bool resizable)
    : wxDialog(parent, wxID_ANY, Translated(title), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | (resizable ? wxRESIZE_BORDER : 0)),
      column_(new wxBoxSizer(wxVERTICAL)),
      buttons_(new wxBoxSizer(wxHORIZONTAL)) {
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(column_, wxSizerFlags(1).Expand());
    all->Add(buttons_, wxSizerFlags().Right().Border(wxALL, kMargin));
    SetSizer(all);
    widgets::EndOnEscape(*this, kDismissed);
    // Left to itself, wx would answer the close box by pressing whichever button it takes for the one that cancels.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
        // Any result other than kAccepted makes Run return false. EndModal may only be called
        // while the dialog runs modally.
        if (IsModal()) EndModal(wxID_CANCEL);
    });
}

bool Dialog::Run() {
    // Fits the window to its controls, so they must all have been added by now. Centring comes
    // after it because it depends on the final size.
    GetSizer()->SetSizeHints(this);
    CentreOnParent();
    return ShowModal() == kAccepted;
}

void Dialog::Add(wxSizer* part, bool grows) {
    column_->Add(part, PartFlags(grows));
}

void Dialog::Add(wxWindow* part, bool grows) {
    column_->Add(part, PartFlags(grows));
}

wxButton* Dialog::AddButton(wxWindowID id, std::string_view label, std::function<void()> action) {
    auto* button = new wxButton(this, id, Translated(label));
    button->Bind(wxEVT_BUTTON, [action = std::move(action)](wxCommandEvent&) { action(); });
    buttons_->Add(button, wxSizerFlags().Border(wxLEFT, kGap));
    return button;
}

wxButton* Dialog::AddAcceptButton(std::string_view label, wxWindowID id) {
    // The lambda calls OnAccept when the button is pressed, so the override of the derived class
    // runs although the button is made during construction.
    wxButton* button = AddButton(id, label, [this] { OnAccept(); });
    button->SetDefault();
    return button;
}

void Dialog::AddDismissButton(std::string_view label, wxWindowID id) {
    AddButton(id, label, [this] { EndModal(kDismissed); });
}

void Dialog::ShowError(std::string_view text) {
    widgets::ErrorBox(this, Translated(text), Translated("Error"));
}

void Dialog::Refit() {
    // Before the dialog is shown, Run takes care of the size. The comparison avoids a needless
    // resize when the controls already fit exactly.
    if (IsShown() && GetSizer()->GetMinSize() != GetClientSize()) GetSizer()->SetSizeHints(this);
    Layout();
}

}  // namespace manager
