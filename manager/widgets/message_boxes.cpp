/*
 * Wraps wxMessageBox in boxes that differ in icon and buttons. The error, warning and information
 * boxes offer only OK, so they return nothing.
 */
#include "manager/widgets/message_boxes.h"

#include <wx/msgdlg.h>

namespace widgets {

void ErrorBox(wxWindow* parent, const wxString& text, const wxString& caption) {
    wxMessageBox(text, caption, wxOK | wxICON_ERROR | wxCENTRE, parent);
}

void WarningBox(wxWindow* parent, const wxString& text, const wxString& caption) {
    wxMessageBox(text, caption, wxOK | wxICON_WARNING | wxCENTRE, parent);
}

void InformationBox(wxWindow* parent, const wxString& text, const wxString& caption) {
    wxMessageBox(text, caption, wxOK | wxICON_INFORMATION | wxCENTRE, parent);
}

bool QuestionBox(wxWindow* parent, const wxString& text, const wxString& caption) {
    // Anything but wxYES counts as No.
    return wxMessageBox(text, caption, wxYES_NO | wxICON_QUESTION | wxCENTRE, parent) == wxYES;
}

}  // namespace widgets
