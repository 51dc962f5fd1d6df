#include "manager/certificates/windows/validity_page.h"

#include <wx/intl.h>

#include "manager/certificates/requests/date_text.h"
#include "manager/certificates/windows/messages.h"
#include "manager/widgets/text.h"

namespace tulGUI {
namespace {

constexpr int kProposedYears = 2;

std::optional<tul::Date> DateIn(const wxTextCtrl& field) {
    return ParseDateText(widgets::ToUtf8(field.GetValue()));
}

}  // namespace

PageValidate::PageValidate(tulWizard& wizard) : PageVirtual(wizard, _("Validity")) {
    tul::Date date;
    from_ = AddField(_("from"), wxID_ANY, FormatDateText(date));
    until_ = AddField(_("until"), wxID_ANY, FormatDateText(date.AddYears(kProposedYears)));
}

tul::Date PageValidate::GetNotBefore() const {
    return DateIn(*from_).value();
}

tul::Date PageValidate::GetNotAfter() const {
    return DateIn(*until_).value();
}

bool PageValidate::ValidatePage() {
    const auto from = DateIn(*from_);
    const auto until = DateIn(*until_);
    if (!from) return Refuse(*from_, _("Error with date \"from\"entry"));
    if (!until) return Refuse(*until_, _("Error with date \"until\"entry"));
    if (*from >= *until) return Refuse(*from_, _("Date 'until' is earlier than date 'from'"));
    return true;
}

bool PageValidate::Refuse(wxTextCtrl& field, const wxString& message) {
    ShowError(this, message);
    field.SetFocus();
    return false;
}

}  // namespace tulGUI
