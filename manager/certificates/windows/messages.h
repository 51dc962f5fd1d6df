#pragma once

#include <wx/string.h>

class wxWindow;

namespace tulGUI {

/// Shows the text, or "Unknown error!" for none, and then ends one level of the busy cursor if there is one.
void ShowError(wxWindow* parent, const wxString& text);

/// Returns wxYES or wxNO. An empty caption stands for "Query...".
int AskQuestion(wxWindow* parent, const wxString& message, const wxString& caption);

/// Asks whether an existing file may be replaced.
bool ConfirmReplacing(wxWindow* parent, const wxString& path);

}  // namespace tulGUI
