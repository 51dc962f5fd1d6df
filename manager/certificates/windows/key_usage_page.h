#pragma once

#include <map>

#include <wx/checkbox.h>

#include "manager/certificates/extensions/key_usage.h"
#include "manager/certificates/requests/key_usage_choice.h"
#include "manager/certificates/windows/wizard.h"

namespace tulGUI {

/// The page with a check box for each key usage, except those of a certification authority.
class PageKeyUsage : public PageVirtual {
public:
    explicit PageKeyUsage(tulWizard& wizard);

    /// Sets the checked usages in `usage`. False if there are none.
    bool GetKeyUsage(zrKeyUsage& usage) const;

    void SetBitChecked(KeyUsageBit bit, bool checked) { boxes_.at(bit)->SetValue(checked); }
    void EnableBit(KeyUsageBit bit, bool enable) { boxes_.at(bit)->Enable(enable); }

    /// While this is on, every usage implies digital signature.
    void SetSignatureForced(bool forced) { signatureForced_ = forced; }

    void SetFocus() override;
    void UpdateNextButton() override {}
    bool ValidatePage() override { return true; }

private:
    KeyUsageChoice Checked() const;
    void OnCheckBox(wxCommandEvent& event);

    std::map<KeyUsageBit, wxCheckBox*> boxes_;
    bool signatureForced_ = false;
};

}  // namespace tulGUI
