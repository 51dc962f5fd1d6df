#pragma once

#include "manager/certificates/windows/wizard.h"

namespace tulGUI {

/// The page that asks for the subject's alternative name, and does not let the user pass without one.
class PageAltName : public PageVirtual {
public:
    explicit PageAltName(tulWizard& wizard);

    /// As typed, blanks included.
    wxString GetAlternativeName() const { return name_->GetValue(); }

    void SetFocus() override { name_->SetFocus(); }
    void UpdateNextButton() override { EnableNextButton(!name_->IsEmpty()); }
    bool ValidatePage() override { return true; }

private:
    wxTextCtrl* name_;
};

}  // namespace tulGUI
