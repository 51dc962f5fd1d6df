#pragma once

#include <span>

#include <wx/listctrl.h>

#include "manager/shell/inspectable.h"

namespace manager {

/// The property list: the rows of the selected node. A right click offers to copy a row, its name or its value.
class tzListCtrl : public wxListCtrl {
public:
    static constexpr wxWindowID kId = 1001;
    /// The entries of the menu of a row.
    enum CopyId { kCopyRow = 1, kCopyParameter, kCopyValue };

    /// What an entry puts on the clipboard: the row is its name, a tab and its value.
    static wxString CopiedText(int choice, const wxString& parameter, const wxString& value);

    explicit tzListCtrl(wxWindow* parent);

    void ShowParams(std::span<const Param> params);
    bool IsMenuOpen() const { return isMenuOpen_; }

private:
    void AddRow(const wxString& parameter, const wxString& value);
    void FitColumns();
    void OnRightClick(wxListEvent& event);

    int widestValue_ = 0;
    bool isMenuOpen_ = false;
};

}  // namespace manager
