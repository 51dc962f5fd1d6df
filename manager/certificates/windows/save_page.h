#pragma once

#include <wx/radiobut.h>

#include "manager/certificates/windows/wizard.h"

namespace tulGUI {

/// A page that asks for the name of a file and checks that it can be written. It writes nothing itself.
class PageSave : public PageVirtual {
public:
    /// The path as typed, with the default extension if it has none.
    wxString GetFileName() const;

    void SetPrompt(const wxString& prompt) { prompt_->SetLabel(prompt); }

    void SetFocus() override { fileName_->SetFocus(); }
    void UpdateNextButton() override { EnableNextButton(!fileName_->IsEmpty()); }
    bool ValidatePage() override;

protected:
    PageSave(tulWizard& wizard, const wxString& filter, std::string defaultExtension);

private:
    void OnBrowse(wxCommandEvent& event);

    wxControl* prompt_;
    wxTextCtrl* fileName_;
    wxString filter_;
    std::string defaultExtension_;
};

/// The page that asks for the file and the coding of a certificate request.
class PageSaveP10 : public PageSave {
public:
    explicit PageSaveP10(tulWizard& wizard);

    bool IsBase64() const { return !der_->GetValue(); }

private:
    wxRadioButton* der_;
};

}  // namespace tulGUI
