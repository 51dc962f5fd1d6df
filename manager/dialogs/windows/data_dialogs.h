#pragma once

#include "manager/dialogs/data_entry.h"
#include "manager/dialogs/windows/dialog.h"

class wxCheckBox;
class wxRadioButton;
class wxStaticBoxSizer;

namespace manager {

/// The base of the dialogs that take a data object's value, in hexadecimal or as text.
class DataDialog : public Dialog {
protected:
    DataDialog(wxWindow* parent, std::string_view title) : Dialog(parent, title, /*resizable=*/true) {}

    /// The group "Value:", with "ASCII" selected.
    wxStaticBoxSizer& AddValueGroup();
    /// Selects "Hexadecimal" and shows the bytes that way.
    void ShowAsHex(const tul::Blob& bytes);
    DataValue TypedValue() const;

    wxRadioButton* hex_ = nullptr;
    wxTextCtrl* value_ = nullptr;
};

class CreateDataDlg : public DataDialog {
public:
    explicit CreateDataDlg(wxWindow* parent);

    /// After the dialog was accepted.
    const NewDataObject& GetDataObject() const { return object_; }

private:
    void OnAccept() override;

    NewDataObject object_;
    wxTextCtrl* label_;
    wxTextCtrl* application_;
    wxCheckBox* private_;
};

class UpdateDataDlg : public DataDialog {
public:
    UpdateDataDlg(wxWindow* parent, const DataUpdateRequest& request);

    DataValue GetValue() const;

private:
    void OnModeChanged();
    void OnBrowse();
    /// True also if no file is named.
    bool LoadFile();
    void OnAccept() override;

    ValueNotation notation_;
    /// Null unless a file is offered.
    wxTextCtrl* file_ = nullptr;
};

class DataExportDlg : public Dialog {
public:
    /// The value must outlive the dialog.
    DataExportDlg(wxWindow* parent, std::string_view title, const tul::Blob& value);

private:
    void OnBrowse();
    void OnAccept() override;

    const tul::Blob& value_;
    wxTextCtrl* file_;
};

}  // namespace manager
