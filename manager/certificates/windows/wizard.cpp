#include "manager/certificates/windows/wizard.h"

#include <wx/statbox.h>
#include <wx/stattext.h>

namespace tulGUI {

tulWizard::tulWizard(wxWindow* parent, wxWindowID id, const wxString& title, const wxBitmapBundle& bitmap,
                     const wxPoint& position)
    : wxWizard(parent, id, title, bitmap, position, wxDEFAULT_DIALOG_STYLE) {}

bool tulWizard::EnableNextButton(bool enable) {
    if (!nextButton_) return false;
    nextButton_->Enable(enable);
    return true;
}

void tulWizard::InitDialog() {
    nextButton_ = wxStaticCast(FindWindow(wxID_FORWARD), wxButton);
    nextButton_->SetDefault();
    // The first page became current before the button was known.
    if (auto* page = static_cast<PageVirtual*>(GetCurrentPage())) page->UpdateNextButton();
}

PageVirtual::PageVirtual(tulWizard& wizard, const wxString& title) : wxWizardPageSimple(&wizard), wizard_(wizard) {
    if (title.empty()) {
        column_ = new wxBoxSizer(wxVERTICAL);
    } else {
        auto* group = new wxStaticBoxSizer(wxVERTICAL, this, title);
        content_ = group->GetStaticBox();
        column_ = group;
    }
    SetSizer(column_);
    Bind(
        wxEVT_TEXT, [this](wxCommandEvent&) { UpdateNextButton(); }, kWatchedTextId);
}

wxTextCtrl* PageVirtual::AddField(const wxString& caption, wxWindowID id, const wxString& text) {
    column_->AddSpacer(wxSizerFlags::GetDefaultBorder());
    Add(new wxStaticText(content_, wxID_ANY, caption));
    return Add(new wxTextCtrl(content_, id, text));
}

}  // namespace tulGUI
