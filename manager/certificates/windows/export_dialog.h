#pragma once

#include <wx/bmpbndl.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "lib/core/blob.h"
#include "manager/certificates/export_formats.h"

namespace tulGUI {

/// Writes a certificate to a file of the user's choice, as DER, Base64 or PKCS#7. Run it with ShowModal; it reports
/// failures itself.
class CertificatExportDialog : public wxDialog {
public:
    CertificatExportDialog(wxWindow* parent, const wxString& title, const wxBitmapBundle& sidePicture,
                           tul::Blob certificate);

private:
    wxSizer* CreateForm();
    void OnFormat(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnFinished(wxCommandEvent& event);
    bool MayWriteTo(const std::string& path);

    tul::Blob certificate_;
    ExportFormat format_ = ExportFormat::Der;
    wxTextCtrl* fileName_ = nullptr;
};

}  // namespace tulGUI
