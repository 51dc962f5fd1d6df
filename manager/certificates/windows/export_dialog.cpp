/*
 * Shows a dialog that writes one certificate to a file in the chosen format. The constructor
 * builds the form and binds the handlers; format_ then follows the radio buttons and decides the
 * extension, the file filter and the encoding. OnFinished completes the name, lets MayWriteTo
 * probe the target and ask the user, and only then encodes and writes. An empty name or a refused
 * target leaves the dialog open, while an attempt to write closes it.
 */
#include "manager/certificates/windows/export_dialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "manager/certificates/certificate.h"
#include "manager/certificates/output_file.h"
#include "manager/certificates/windows/messages.h"
#include "manager/widgets/file_dialogs.h"
#include "manager/widgets/modal_keys.h"
#include "manager/widgets/text.h"

namespace tulGUI {
namespace {

constexpr wxWindowID kFinishedId = 100;
constexpr wxWindowID kCancelId = 101;
constexpr wxWindowID kBrowseId = 102;

// Finished and Cancel both end the dialog with this value, so the result of ShowModal does not
// tell whether a file was written.
constexpr int kEndedByButton = 1;
constexpr int kEndedByEscape = 0;
constexpr int kFileNameWidth = 260;

// The order is that of the radio buttons. wxTRANSLATE only marks the labels for translation;
// CreateForm looks them up when it creates the buttons, in the language then active.
constexpr std::pair<ExportFormat, const char*> kFormats[] = {
    {ExportFormat::Der, wxTRANSLATE("DER-coded X.509 (.cer)")},
    {ExportFormat::Base64, wxTRANSLATE("Base-64-coded X.509 (.cer)")},
    {ExportFormat::Pkcs7, wxTRANSLATE("PKCS#7-certificates (.p7b)")}};

}  // namespace

CertificatExportDialog::CertificatExportDialog(wxWindow* parent, const wxString& title,
                                               const wxBitmapBundle& sidePicture, tul::Blob certificate)
    : wxDialog(parent, wxID_ANY, title), certificate_(std::move(certificate)) {
    auto* body = new wxBoxSizer(wxHORIZONTAL);
    body->Add(new wxStaticBitmap(this, wxID_ANY, sidePicture), wxSizerFlags().DoubleBorder());
    // CreateForm also creates fileName_, so it must run before the focus is set below. The
    // controls of the form are created before the buttons, which puts them first in the Tab order.
    body->Add(CreateForm(), wxSizerFlags(1).DoubleBorder());

    auto* line = new wxStaticLine(this);
    auto* finished = new wxButton(this, kFinishedId, _("&Finished"));
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(finished, wxSizerFlags().Border(wxRIGHT));
    buttons->Add(new wxButton(this, kCancelId, _("&Cancel")));

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(body, wxSizerFlags(1).Expand());
    all->Add(line, wxSizerFlags().Expand().DoubleBorder(wxLEFT | wxRIGHT));
    all->Add(buttons, wxSizerFlags().Right().DoubleBorder());
    SetSizerAndFit(all);
    Centre();
    finished->SetDefault();
    fileName_->SetFocus();

    // Command events travel up from the controls to the dialog, so one binding without an id
    // serves all the radio buttons.
    Bind(wxEVT_RADIOBUTTON, &CertificatExportDialog::OnFormat, this);
    Bind(wxEVT_BUTTON, &CertificatExportDialog::OnBrowse, this, kBrowseId);
    Bind(wxEVT_BUTTON, &CertificatExportDialog::OnFinished, this, kFinishedId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(kEndedByButton); }, kCancelId);
    widgets::EndOnEscape(*this, kEndedByEscape);
}

wxSizer* CertificatExportDialog::CreateForm() {
    auto* form = new wxBoxSizer(wxVERTICAL);
    form->Add(new wxStaticText(this, wxID_ANY, _("Choose the requested export format:")),
              wxSizerFlags().Border(wxBOTTOM));
    for (const auto& [format, label] : kFormats) {
        // The window id carries the format, and OnFormat casts it back. The values of ExportFormat
        // must therefore stay usable as ids and apart from those of the buttons.
        auto* button = new wxRadioButton(this, static_cast<wxWindowID>(format), wxGetTranslation(label));
        // Checks the button of the initial format_, DER, so that display and member agree from the
        // start.
        button->SetValue(format == format_);
        form->Add(button, wxSizerFlags().Border());
    }
    form->Add(new wxStaticText(this, wxID_ANY, _("file name")), wxSizerFlags().TripleBorder(wxTOP));

    fileName_ = new wxTextCtrl(this, wxID_ANY, {}, wxDefaultPosition, FromDIP(wxSize(kFileNameWidth, wxDefaultCoord)));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(fileName_, wxSizerFlags(1).Expand().Border(wxRIGHT));
    row->Add(new wxButton(this, kBrowseId, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT),
             wxSizerFlags().Expand());
    form->Add(row, wxSizerFlags().Expand().Border(wxTOP));
    return form;
}

void CertificatExportDialog::OnFormat(wxCommandEvent& event) {
    format_ = static_cast<ExportFormat>(event.GetId());
    // Keeps the extension in step with the format. ChangeValue, unlike SetValue, sends no text
    // event.
    fileName_->ChangeValue(
        widgets::FromUtf8(WithExtensionReplaced(widgets::ToUtf8(fileName_->GetValue()), ExtensionOf(format_))));
}

void CertificatExportDialog::OnBrowse(wxCommandEvent&) {
    // The filter and the preset name both follow the current format; the preset is just the
    // extension, not the name typed so far.
    const widgets::FileChoice choice{.message = _("Save file as ..."),
                                     .filter = format_ == ExportFormat::Pkcs7
                                                   ? _("PKCS7 (.p7b)|*.p7b|All Files (*.*)|*.*")
                                                   : _("Certificates (.cer)|*.cer|All files (*.*)|*.*"),
                                     .presetName = widgets::FromUtf8(ExtensionOf(format_))};
    // If no path comes back, the typed name stays as it is.
    if (const auto path = widgets::ChooseFileToSave(this, choice)) fileName_->SetValue(*path);
}

void CertificatExportDialog::OnFinished(wxCommandEvent&) {
    if (fileName_->IsEmpty()) return;
    // The extension is completed before the probe, so the file that is checked and asked about is
    // the one that gets written.
    const std::string path = WithDefaultExtension(widgets::ToUtf8(fileName_->GetValue()), ExtensionOf(format_));
    if (!MayWriteTo(path)) return;
    try {
        zrCert::BlobSaveToFile(path, EncodeForExport(certificate_, format_));
    } catch (...) {
        // The dialog shows the error.
        ShowError(this, _("Error on creating the file!"));
    }
    // This is reached after a failed write too: once the error has been shown, the dialog closes.
    EndModal(kEndedByButton);
}

// Decides from the probed state whether OnFinished may go on. A question or an error appears only
// if a file is already there.
bool CertificatExportDialog::MayWriteTo(const std::string& path) {
    const OutputFileState state = ProbeOutputFile(path);
    // A missing folder is let through: the attempt to write then fails and reports it.
    if (state == OutputFileState::New || state == OutputFileState::NoFolder) return true;
    // The question comes before the message about write protection, so a protected file brings up
    // both if the user agrees to replace it.
    if (!ConfirmReplacing(this, widgets::FromUtf8(path))) return false;
    if (state == OutputFileState::WriteProtected) ShowError(this, _("Cannot write into file!"));
    // Only a replaceable file that the user has agreed to overwrite gives true here.
    return state == OutputFileState::Replaceable;
}

}  // namespace tulGUI
