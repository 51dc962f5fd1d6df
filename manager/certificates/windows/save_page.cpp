/*
 * Asks for an output file and lets the wizard go on only if the target looks writable. GetFileName
 * adds the default extension, and ValidatePage probes that same completed name. PageSaveP10
 * supplies the filter, the extension and the prompt, and adds the choice of coding.
 */
#include "manager/certificates/windows/save_page.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/stattext.h>

#include "manager/certificates/output_file.h"
#include "manager/certificates/windows/messages.h"
#include "manager/widgets/file_dialogs.h"
#include "manager/widgets/text.h"

namespace tulGUI {
namespace {

constexpr wxWindowID kBrowseId = 1;

}  // namespace

// The prompt starts empty, and the derived page sets it through SetPrompt. The text field is
// created before the browse button, so Tab reaches it first.
PageSave::PageSave(tulWizard& wizard, const wxString& filter, std::string defaultExtension)
    : PageVirtual(wizard, _("Export File")),
      prompt_(Add(new wxStaticText(Content(), wxID_ANY, {}))),
      fileName_(new wxTextCtrl(Content(), kWatchedTextId)),
      filter_(filter),
      defaultExtension_(std::move(defaultExtension)) {
    auto* browse = new wxButton(Content(), kBrowseId, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    browse->Bind(wxEVT_BUTTON, &PageSave::OnBrowse, this);

    auto* row = Add(new wxBoxSizer(wxHORIZONTAL));
    row->Add(fileName_, wxSizerFlags(1).Expand().Border(wxTOP | wxBOTTOM | wxRIGHT));
    row->Add(browse, wxSizerFlags().Expand().Border(wxTOP | wxBOTTOM));
}

wxString PageSave::GetFileName() const {
    return widgets::FromUtf8(WithDefaultExtension(widgets::ToUtf8(fileName_->GetValue()), defaultExtension_));
}

bool PageSave::ValidatePage() {
    const wxString path = GetFileName();
    OutputFileState state = ProbeOutputFile(widgets::ToUtf8(path));
    if (state == OutputFileState::Replaceable) {
        if (!ConfirmReplacing(this, path)) return false;
        // The file may have changed while the question was open, so its state is read again. A
        // file deleted meanwhile can count as new, and one now protected is reported below.
        state = ProbeOutputFile(widgets::ToUtf8(path));
    }
    // The write finds out whether such a folder exists, and says so.
    if (state == OutputFileState::NoFolder && HasShortFolderPart(widgets::ToUtf8(path))) state = OutputFileState::New;
    // The messages wait until the state is final, so at most one of them appears.
    if (state == OutputFileState::WriteProtected) ShowError(this, _("Cannot write into file!"));
    if (state == OutputFileState::NoFolder) ShowError(this, _("The specified path was not found!"));
    // Replaceable gets here only after the user has agreed to the replacement.
    return state == OutputFileState::New || state == OutputFileState::Replaceable;
}

void PageSave::OnBrowse(wxCommandEvent&) {
    if (const auto path = widgets::ChooseFileToSave(this, {.message = _("Save file as ..."), .filter = filter_})) {
        // SetValue sends a text event, just as typing does; without a chosen path the field stays
        // unchanged.
        fileName_->SetValue(*path);
    }
}

PageSaveP10::PageSaveP10(tulWizard& wizard) : PageSave(wizard, _("PKCS#10 (.p10)|*.p10|All Files (*.*)|*.*"), ".p10") {
    SetPrompt(_("Specify the name \nof the certificate request file \nto be exported:"));
    // wxRB_GROUP starts a group that the next button joins, so exactly one of the two is on.
    // IsBase64 can therefore rely on der_ alone.
    der_ = Add(
        new wxRadioButton(Content(), wxID_ANY, _("DER-coded-binary"), wxDefaultPosition, wxDefaultSize, wxRB_GROUP));
    Add(new wxRadioButton(Content(), wxID_ANY, _("Base-64-coded")));
    der_->SetValue(true);
}

}  // namespace tulGUI
