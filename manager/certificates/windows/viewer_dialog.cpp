#include "manager/certificates/windows/viewer_dialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include "manager/certificates/windows/field_icons.h"
#include "manager/certificates/windows/messages.h"
#include "manager/widgets/modal_keys.h"
#include "manager/widgets/text.h"

namespace tulGUI {
namespace {

constexpr wxWindowID kOkId = 100;
constexpr wxWindowID kListId = 101;

constexpr int kEndedByOk = 1;
constexpr int kEndedByEscape = 0;

constexpr int kFieldColumn = 0;
constexpr int kValueColumn = 1;

// In characters, so that the longest field name and a key identifier fit whatever the font.
constexpr int kFieldColumnWidth = 30;
constexpr int kValueColumnWidth = 44;
constexpr int kScrollBarWidth = 3;
constexpr int kListHeight = 17;
constexpr int kDetailsHeight = 10;

struct Geometry {
    wxRect window;
    int fieldColumnWidth = 0;
    int valueColumnWidth = 0;
};

/// Of the viewer that was closed last.
Geometry savedGeometry;

wxString Translated(const std::string& text) {
    return wxGetTranslation(widgets::FromCardBytes(text));
}

std::string ShownValue(const std::string& value) {
    constexpr std::string_view kEcdsa = "ECDSA";
    return value.starts_with(kEcdsa) ? "ECC" + value.substr(kEcdsa.size()) : value;
}

}  // namespace

CertShowDialog::CertShowDialog(wxWindow* parent, const wxString& title, const zrCert& certificate)
    : wxDialog(parent, wxID_ANY, title) {
    try {
        fields_ = certificate.GetFieldList();
    } catch (...) {
        // The viewer shows the error instead of the fields.
        ShowError(parent, _("Unknow coding!"));
        return;
    }
    CreateControls();
    RestoreGeometry();
    Fill();
    ShowModal();
}

void CertShowDialog::CreateControls() {
    const wxSize character(GetCharWidth(), GetCharHeight());
    const wxSize listSize((kFieldColumnWidth + kValueColumnWidth + kScrollBarWidth) * character.x,
                          kListHeight * character.y);
    list_ = new wxListCtrl(this, kListId, wxDefaultPosition, listSize, wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SUNKEN);
    list_->SetSmallImages(FieldIcons());
    list_->InsertColumn(kFieldColumn, _("Field"), wxLIST_FORMAT_LEFT, kFieldColumnWidth * character.x);
    list_->InsertColumn(kValueColumn, _("Value"), wxLIST_FORMAT_LEFT, kValueColumnWidth * character.x);

    details_ = new wxTextCtrl(this, wxID_ANY, {}, wxDefaultPosition, {wxDefaultCoord, kDetailsHeight * character.y},
                              wxTE_MULTILINE | wxTE_READONLY);
    details_->SetFont(wxFontInfo(GetFont().GetFractionalPointSize()).Family(wxFONTFAMILY_TELETYPE));
    details_->SetBackgroundColour(GetBackgroundColour());
    auto* ok = new wxButton(this, kOkId, "OK");
    ok->SetDefault();

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(list_, wxSizerFlags(1).Expand().Border());
    all->Add(details_, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT));
    all->Add(ok, wxSizerFlags().Right().Border());
    SetSizerAndFit(all);

    Bind(
        wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& event) { ShowDetails(static_cast<size_t>(event.GetIndex())); },
        kListId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(kEndedByOk); }, kOkId);
    widgets::EndOnEscape(*this, kEndedByEscape);
}

void CertShowDialog::EndModal(int code) {
    savedGeometry = {GetRect(), list_->GetColumnWidth(kFieldColumn), list_->GetColumnWidth(kValueColumn)};
    wxDialog::EndModal(code);
}

void CertShowDialog::RestoreGeometry() {
    if (savedGeometry.window.x == 0) return Centre();
    SetSize(savedGeometry.window);
    if (savedGeometry.fieldColumnWidth == 0) return;
    list_->SetColumnWidth(kFieldColumn, savedGeometry.fieldColumnWidth);
    list_->SetColumnWidth(kValueColumn, savedGeometry.valueColumnWidth);
}

void CertShowDialog::Fill() {
    for (const zrCertField& field : fields_) {
        const auto item = list_->InsertItem(list_->GetItemCount(), Translated(field.name), FieldIconOf(field.kind));
        list_->SetItem(item, kValueColumn, Translated(ShownValue(field.value)));
    }
    ShowDetails(0);
    constexpr int kCurrent = wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED;
    list_->SetItemState(0, kCurrent, kCurrent);
    list_->SetFocus();
}

void CertShowDialog::ShowDetails(size_t position) {
    if (position >= fields_.size()) return;
    wxString text;
    for (const zrFieldRow& row : fields_[position].rows)
        text << wxString(' ', row.level) << Translated(row.text) << '\n';
    details_->ChangeValue(text);
}

}  // namespace tulGUI
