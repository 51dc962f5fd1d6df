/*
 * Offers the key usages as check boxes and keeps their combination consistent. The bit number
 * links everything: it is the index of the name, the window id and the key in boxes_. After each
 * click, ChoiceAfterClick works out the new set and all the boxes are set from it.
 */
#include "manager/certificates/windows/key_usage_page.h"

#include <array>

#include <wx/intl.h>

namespace tulGUI {
namespace {

/// By bit number.
constexpr std::array<const char*, 9> KeyUsageNames{
    wxTRANSLATE("Digital signature"), wxTRANSLATE("Admitted for documents"), wxTRANSLATE("Key encryption"),
    wxTRANSLATE("Data encryption"),   wxTRANSLATE("Key exchange"),           wxTRANSLATE("Certificate Signature"),
    wxTRANSLATE("Signing the CRL"),   wxTRANSLATE("Only encrypting"),        wxTRANSLATE("Only decrypting")};

}  // namespace

PageKeyUsage::PageKeyUsage(tulWizard& wizard) : PageVirtual(wizard, _("Key usage")) {
    for (int number = 0; number < std::ssize(KeyUsageNames); ++number) {
        const auto bit = static_cast<KeyUsageBit>(number);
        // These two get no box, so boxes_ has no entry for them and SetBitChecked or EnableBit
        // would throw from at().
        if (bit == KeyUsageBit::KeyCertSign || bit == KeyUsageBit::CrlSign) continue;
        boxes_[bit] = Add(new wxCheckBox(Content(), number, wxGetTranslation(KeyUsageNames[number])));
    }
    Bind(wxEVT_CHECKBOX, &PageKeyUsage::OnCheckBox, this);
}

KeyUsageChoice PageKeyUsage::Checked() const {
    KeyUsageChoice checked;
    for (const auto& [bit, box] : boxes_) {
        if (box->IsChecked()) checked.insert(bit);
    }
    return checked;
}

bool PageKeyUsage::GetKeyUsage(zrKeyUsage& usage) const {
    const KeyUsageChoice checked = Checked();
    // Bits are only added: those already set in usage remain, even if their boxes are unchecked.
    for (const KeyUsageBit bit : checked) usage.Set(bit);
    return !checked.empty();
}

void PageKeyUsage::SetFocus() {
    for (const auto& [bit, box] : boxes_) {
        // IsThisEnabled asks for the box's own state, whatever that of its parents. If all are
        // disabled, the focus doesn't move.
        if (box->IsThisEnabled()) return box->SetFocus();
    }
}

void PageKeyUsage::OnCheckBox(wxCommandEvent& event) {
    // The clicked box has already changed when the event arrives, so Checked() includes the click.
    const KeyUsageChoice choice =
        ChoiceAfterClick(Checked(), static_cast<KeyUsageBit>(event.GetId()), signatureForced_);
    // SetValue sends no check box event, so this does not call the handler again.
    for (const auto& [bit, box] : boxes_) box->SetValue(choice.contains(bit));
}

}  // namespace tulGUI
