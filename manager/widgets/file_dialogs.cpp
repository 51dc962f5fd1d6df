/*
 * Asks the user for a file to open or to save. Both choosers share one function and differ only in
 * the dialog's style. Where file names are case-sensitive, the filter is first rewritten so that
 * its letters match in either case.
 */
#include "manager/widgets/file_dialogs.h"

#include <wx/arrstr.h>
#include <wx/filedlg.h>
#include <wx/filename.h>

namespace widgets {
namespace {

// Turns off the escaping of wxSplit and wxJoin, so that a backslash in a filter stays an ordinary
// character.
constexpr wxChar kNoEscape = 0;

wxString CaseInsensitivePattern(const wxString& pattern) {
    if (pattern == "*.*") return "*";
    wxString glob;
    for (const wxUniChar character : pattern) {
        const wxString lower = wxString(character).Lower();
        const wxString upper = wxString(character).Upper();
        // Only characters with two cases become a set: "*.cer" turns into "*.[cC][eE][rR]", while
        // the star and the dot stay.
        glob += lower == upper ? lower : "[" + lower + upper + "]";
    }
    return glob;
}

std::optional<wxString> ChooseFile(wxWindow* parent, const FileChoice& choice, int style) {
    const wxString filter = wxFileName::IsCaseSensitive() ? CaseInsensitiveFilter(choice.filter) : choice.filter;
    wxFileDialog dialog(parent, choice.message, choice.presetFolder, wxEmptyString, filter, style);
    // The constructor would complete a name such as ".cer" with the filter's pattern.
    if (!choice.presetName.empty()) dialog.SetFilename(choice.presetName);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.GetPath();
}

}  // namespace

std::optional<wxString> ChooseFileToOpen(wxWindow* parent, const FileChoice& choice) {
    return ChooseFile(parent, choice, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
}

std::optional<wxString> ChooseFileToSave(wxWindow* parent, const FileChoice& choice) {
    return ChooseFile(parent, choice, wxFD_SAVE);
}

wxString CaseInsensitiveFilter(const wxString& filter) {
    wxArrayString parts = wxSplit(filter, '|', kNoEscape);
    // A filter without descriptions is one list of patterns.
    for (size_t i = parts.size() == 1 ? 0 : 1; i < parts.size(); i += 2) {
        // With descriptions, the patterns are the parts at odd places: in
        // "Certificates|*.cer;*.crt" part 0 stays as it is, and part 1 is split into two patterns
        // and joined again.
        wxArrayString patterns = wxSplit(parts[i], ';', kNoEscape);
        for (wxString& pattern : patterns) pattern = CaseInsensitivePattern(pattern);
        parts[i] = wxJoin(patterns, ';', kNoEscape);
    }
    return wxJoin(parts, '|', kNoEscape);
}

}  // namespace widgets
