#pragma once

#include <string>
#include <vector>

#include "manager/dialogs/windows/dialog.h"

namespace manager {

class CSPInfo;
class Pkcs11Info;

/// The base of the dialogs that only show tables.
class InfoDialog : public Dialog {
protected:
    using Row = std::vector<std::string>;

    InfoDialog(wxWindow* parent, std::string_view title) : Dialog(parent, title, /*resizable=*/true) {}

    void AddHeading(std::string_view text);
    /// A table with room for `lines` rows, whose columns are as wide as their content. The headers are English, and the
    /// cells are shown as they are. A table that `grows` takes the spare height.
    void AddTable(wxWindowID id, const Row& headers, const std::vector<Row>& rows, int lines, bool grows);
};

class CSPInfoDlg : public InfoDialog {
public:
    CSPInfoDlg(wxWindow* parent, const CSPInfo& info);
};

class Pkcs11InfoDlg : public InfoDialog {
public:
    Pkcs11InfoDlg(wxWindow* parent, const Pkcs11Info& info);
};

/// All known cards, whichever tables are registered.
class InfoOsDialog : public InfoDialog {
public:
    explicit InfoOsDialog(wxWindow* parent);

private:
    void OnAccept() override { EndModal(kDismissed); }
};

}  // namespace manager
