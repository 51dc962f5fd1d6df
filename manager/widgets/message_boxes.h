#pragma once

#include <wx/string.h>

class wxWindow;

/// Modal message boxes over `parent`, which may be null. Texts and captions are shown as given: translate them first.
namespace widgets {

void ErrorBox(wxWindow* parent, const wxString& text, const wxString& caption);
void WarningBox(wxWindow* parent, const wxString& text, const wxString& caption);
void InformationBox(wxWindow* parent, const wxString& text, const wxString& caption);

/// True for Yes.
bool QuestionBox(wxWindow* parent, const wxString& text, const wxString& caption);

}  // namespace widgets
