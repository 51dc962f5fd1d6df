#pragma once

#include "lib/core/date.h"
#include "manager/certificates/windows/wizard.h"

namespace tulGUI {

/// The page that asks for the period of validity, in local time. It proposes two years from now.
class PageValidate : public PageVirtual {
public:
    explicit PageValidate(tulWizard& wizard);

    /// Call these after ValidatePage has passed.
    tul::Date GetNotBefore() const;
    tul::Date GetNotAfter() const;

    void SetFocus() override { from_->SetFocus(); }
    void UpdateNextButton() override {}
    bool ValidatePage() override;

private:
    bool Refuse(wxTextCtrl& field, const wxString& message);

    wxTextCtrl* from_;
    wxTextCtrl* until_;
};

}  // namespace tulGUI
