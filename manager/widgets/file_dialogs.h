#pragma once

#include <optional>

#include <wx/string.h>

class wxWindow;

namespace widgets {

struct FileChoice {
    wxString message;
    /// Pairs of description and patterns: "Certificates (.cer)|*.cer|All files (*.*)|*.*".
    wxString filter;
    wxString presetName = {};
    wxString presetFolder = {};
};

/// The full path of an existing file, or nothing if the user cancels.
std::optional<wxString> ChooseFileToOpen(wxWindow* parent, const FileChoice& choice);

/// The full path to write to, or nothing if the user cancels. Asking before a file is replaced is up to the caller.
std::optional<wxString> ChooseFileToSave(wxWindow* parent, const FileChoice& choice);

/// The filter for dialogs that match names by glob: "*.cer" also finds "A.CER", and "*.*" names without a dot.
wxString CaseInsensitiveFilter(const wxString& filter);

}  // namespace widgets
