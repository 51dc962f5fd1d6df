#pragma once

#include <vector>

#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include "manager/certificates/certificate.h"

namespace tulGUI {

/// The fields of a certificate as a list, above the details of the selected one.
class CertShowDialog : public wxDialog {
public:
    /// Shows the dialog modally, where the previous one was, and returns when the user has closed it. If the
    /// certificate has no field list, only an error message is shown.
    CertShowDialog(wxWindow* parent, const wxString& title, const zrCert& certificate);

    void EndModal(int code) override;

private:
    void CreateControls();
    void Fill();
    void ShowDetails(size_t position);
    void RestoreGeometry();

    std::vector<zrCertField> fields_;
    wxListCtrl* list_ = nullptr;
    wxTextCtrl* details_ = nullptr;
};

}  // namespace tulGUI
