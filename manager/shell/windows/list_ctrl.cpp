/*
 * Shows name and value pairs in a two-column report and copies text from the row that is
 * right-clicked. ShowParams replaces the rows, measures both columns and keeps the value column's
 * width in widestValue_. FitColumns works from that stored width, so a resize does not measure the
 * rows again.
 */
#include "manager/shell/windows/list_ctrl.h"

#include <wx/clipbrd.h>
#include <wx/menu.h>

#include "manager/shell/windows/texts.h"

namespace manager {
namespace {

enum Column { kParameter, kValue };

constexpr int kLeastParameterWidth = 120;
/// A value can be thousands of digits long. What is beyond this can still be copied.
constexpr int kGreatestValueWidth = 6000;

}  // namespace

tzListCtrl::tzListCtrl(wxWindow* parent)
    : wxListCtrl(parent, kId, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL) {
    AppendColumn(_("Parameter"), wxLIST_FORMAT_LEFT, FromDIP(kLeastParameterWidth));
    AppendColumn(_("Value"));
    Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &tzListCtrl::OnRightClick, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        FitColumns();
        // Without Skip the base control would not get to handle its own resize.
        event.Skip();
    });
}

void tzListCtrl::ShowParams(std::span<const Param> params) {
    DeleteAllItems();
    for (const Param& param : params) AddRow(Translated(param.name), ToWxString(param.value));

    SetColumnWidth(kParameter, wxLIST_AUTOSIZE);
    // One character's width is added as a gap, and the minimum holds for short names: at normal
    // scale with 7-pixel characters, 100 becomes 107 and then 120.
    SetColumnWidth(kParameter, std::max(GetColumnWidth(kParameter) + GetCharWidth(), FromDIP(kLeastParameterWidth)));
    SetColumnWidth(kValue, wxLIST_AUTOSIZE);
    widestValue_ = std::min(GetColumnWidth(kValue), FromDIP(kGreatestValueWidth));
    FitColumns();
    // New widths alone do not redraw the header.
    Refresh();
}

wxString tzListCtrl::CopiedText(int choice, const wxString& parameter, const wxString& value) {
    return choice == kCopyRow ? parameter + '\t' + value : choice == kCopyParameter ? parameter : value;
}

void tzListCtrl::AddRow(const wxString& parameter, const wxString& value) {
    SetItem(InsertItem(GetItemCount(), parameter), kValue, value);
}

void tzListCtrl::FitColumns() {
    // With 500 pixels inside and a parameter column of 120, the value column gets 380, or
    // widestValue_ if that is greater. The character width keeps the result positive when the
    // parameter column alone fills the control.
    SetColumnWidth(kValue, std::max({widestValue_, GetClientSize().x - GetColumnWidth(kParameter), GetCharWidth()}));
}

void tzListCtrl::OnRightClick(wxListEvent& event) {
    if (event.GetIndex() < 0) return;
    // Both texts are copied before the menu opens, so new rows shown meanwhile do not change what
    // is copied.
    const wxString parameter = GetItemText(event.GetIndex(), kParameter);
    const wxString value = GetItemText(event.GetIndex(), kValue);

    wxMenu menu;
    menu.Append(kCopyRow, _("Copy"));
    menu.Append(kCopyParameter, _("Copy") + ' ' + _("Parameter"));
    menu.Append(kCopyValue, _("Copy") + ' ' + _("Value"));
    isMenuOpen_ = true;
    const int chosen = GetPopupMenuSelectionFromUser(menu);
    isMenuOpen_ = false;
    if (chosen == wxID_NONE) return;

    const wxClipboardLocker clipboard;
    if (!clipboard) return;
    // The clipboard takes ownership of the data object, so it is not deleted here.
    wxTheClipboard->SetData(new wxTextDataObject(CopiedText(chosen, parameter, value)));
}

}  // namespace manager
