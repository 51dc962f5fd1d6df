/*
 * Builds a wizard page with a single text field, which the inline methods read through name_.
 */
#include "manager/certificates/windows/alt_name_page.h"

#include <wx/intl.h>

namespace tulGUI {

PageAltName::PageAltName(tulWizard& wizard)
    : PageVirtual(wizard, _("Additional Data")), name_(AddField(_("Alternative name"), kWatchedTextId)) {}

}  // namespace tulGUI
