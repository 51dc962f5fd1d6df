/*
 * Shows the message boxes of the certificate windows, filling in default texts where the caller
 * gives none.
 */
#include "manager/certificates/windows/messages.h"

#include <wx/intl.h>
#include <wx/utils.h>

#include "manager/widgets/message_boxes.h"

namespace tulGUI {

void ShowError(wxWindow* parent, const wxString& text) {
    widgets::ErrorBox(parent, text.empty() ? _("Unknown error!") : text, _("Error!"));
    // Busy cursors nest, and ending one that was never begun is an error in wxWidgets, hence the
    // test. This runs after the box has returned.
    if (wxIsBusy()) wxEndBusyCursor();
}

int AskQuestion(wxWindow* parent, const wxString& message, const wxString& caption) {
    return widgets::QuestionBox(parent, message, caption.empty() ? _("Query...") : caption) ? wxYES : wxNO;
}

bool ConfirmReplacing(wxWindow* parent, const wxString& path) {
    return AskQuestion(parent, path + _(" exists already.\nDo you want to replace it?"), _("Save file as ...")) ==
           wxYES;
}

}  // namespace tulGUI
