/*
 * Lets the user create a data object, change its value or save the value to a file. The dialogs
 * for creating and changing share one value group, in which the radio button hex_ tells how the
 * text in value_ is to be read. The text is decoded when the user accepts, and converted when the
 * notation is switched in the update dialog. A refused entry brings up an error box and leaves
 * these two dialogs open. The export dialog writes its file itself before it closes.
 */
#include "manager/dialogs/windows/data_dialogs.h"

#include <wx/filename.h>
#include <wx/wx.h>

#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "manager/certificates/output_file.h"
#include "manager/dialogs/windows/form.h"
#include "manager/libext/display_text.h"
#include "manager/widgets/file_dialogs.h"
#include "manager/widgets/message_boxes.h"
#include "manager/widgets/text.h"
#include "platform/files.h"

namespace manager {
namespace {

constexpr char kAllFiles[] = "All files (*.*)|*.*";
constexpr char kFileError[] = "File Save Error";
constexpr char kSaveFileAs[] = "Save file as...";

}  // namespace

wxStaticBoxSizer& DataDialog::AddValueGroup() {
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, Translated("Value:"));
    // The controls inside the group are made as children of the static box, not of the dialog, as
    // wx advises.
    wxStaticBox* box = group->GetStaticBox();
    // wxRB_GROUP starts a group that the ASCII button joins, so one of the two is selected at a
    // time and hex_ alone tells the notation.
    hex_ = new wxRadioButton(box, id::FirstChoice, Translated("Hexadecimal"), wxDefaultPosition, wxDefaultSize,
                             wxRB_GROUP);
    auto* ascii = new wxRadioButton(box, id::SecondChoice, "ASCII");
    ascii->SetValue(true);
    // Tab is typed into the value here instead of moving the focus, and long lines may wrap at any
    // character.
    value_ = new wxTextCtrl(box, id::Text, {}, wxDefaultPosition, FromDIP(wxSize(360, 150)),
                            wxTE_MULTILINE | wxTE_PROCESS_TAB | wxTE_CHARWRAP);
    value_->SetFont(wxFontInfo(GetFont().GetFractionalPointSize()).Family(wxFONTFAMILY_TELETYPE));

    auto* notations = new wxBoxSizer(wxHORIZONTAL);
    notations->Add(hex_);
    notations->Add(ascii, wxSizerFlags().Border(wxLEFT, kMargin));
    group->Add(notations, wxSizerFlags().Border(wxALL, kGap));
    group->Add(value_, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, kGap));
    Add(group, /*grows=*/true);
    // Returned so that a dialog can put more controls under the value, as CreateDataDlg does with
    // its check box.
    return *group;
}

void DataDialog::ShowAsHex(const tul::Blob& bytes) {
    // Neither setter sends an event, so OnModeChanged does not run and the bytes are not converted
    // a second time.
    hex_->SetValue(true);
    value_->ChangeValue(BlobToHex(bytes));
}

DataValue DataDialog::TypedValue() const {
    return {BytesOf(*value_), hex_->GetValue()};
}

CreateDataDlg::CreateDataDlg(wxWindow* parent) : DataDialog(parent, "Create Data") {
    Form form(this);
    label_ = form.AddField("Label:", id::Text);
    application_ = form.AddField("Application:", id::Text);
    Add(form.Sizer());

    wxStaticBoxSizer& group = AddValueGroup();
    private_ = new wxCheckBox(group.GetStaticBox(), id::ThirdChoice, Translated("content readable after login only"));
    group.Add(private_, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxBOTTOM, kGap));
    AddAcceptButton();
    AddDismissButton();
    label_->SetFocus();
}

void CreateDataDlg::OnAccept() {
    const std::optional<tul::Blob> value = TypedValue().Bytes();
    // There are no bytes if the text cannot be read in the selected notation. The dialog then
    // stays open for the user to correct it.
    if (!value) return ShowError(kInvalidHexData);
    object_ = {BytesOf(*label_), BytesOf(*application_), *value, private_->IsChecked()};
    EndModal(kAccepted);
}

UpdateDataDlg::UpdateDataDlg(wxWindow* parent, const DataUpdateRequest& request) : DataDialog(parent, "Update Data") {
    Form form(this);
    form.AddValue("Label:", request.label, id::Text);
    // Without a file row file_ stays null, and OnAccept uses that to tell the two kinds of request
    // apart.
    if (request.offersFile) {
        file_ = form.AddPathField("File Location:", [this] { OnBrowse(); });
    } else {
        form.AddValue("Application:", request.application.value_or(""), id::Text);
    }
    Add(form.Sizer());

    AddValueGroup();
    // Needs the controls that AddValueGroup has just made, and overrides the ASCII selection it
    // leaves.
    ShowAsHex(request.value);
    AddAcceptButton();
    AddDismissButton();
    // Radio button events travel up from the static box, so one handler on the dialog serves both
    // buttons.
    Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnModeChanged(); });
    value_->SetFocus();
}

DataValue UpdateDataDlg::GetValue() const {
    DataValue value = TypedValue();
    // Text goes through notation_, which also converts it when the user switches; hexadecimal is
    // handed on as typed.
    if (!value.isHex) value.text = notation_.BytesOf(value.text);
    return value;
}

void UpdateDataDlg::OnModeChanged() {
    // The button has already changed when the event arrives: toHex names the new notation, while
    // the text is still in the old one.
    const auto [text, toHex] = TypedValue();
    try {
        // A conversion that throws does so before ChangeValue is called, so the field keeps its
        // text.
        value_->ChangeValue(widgets::FromCardBytes(toHex ? notation_.ToHex(text) : notation_.ToAscii(text)));
    } catch (const tul::Exception& refusal) {
        // The value stays in hexadecimal, and the dialog shows why.
        hex_->SetValue(true);
        ShowError(refusal.what());
    }
}

void UpdateDataDlg::OnBrowse() {
    if (const auto path = widgets::ChooseFileToOpen(this, {Translated("Load File:"), Translated(kAllFiles)})) {
        file_->ChangeValue(*path);
        // The result can be ignored here, because LoadFile reports a failure itself.
        LoadFile();
    }
}

bool UpdateDataDlg::LoadFile() {
    if (file_->IsEmpty()) return true;
    tul::Blob content;
    if (!tul::file2blob(widgets::ToUtf8(file_->GetValue()), content)) {
        ShowError(kFileError);
        return false;
    }
    ShowAsHex(content);
    return true;
}

void UpdateDataDlg::OnAccept() {
    if (file_) {
        // Reads the file at this point too, so that a path typed by hand counts. While a file is
        // named, its content replaces what the value field holds.
        if (!LoadFile()) return;
        const std::optional<tul::Blob> bytes = GetValue().Bytes();
        // An empty file is refused here, since it yields no bytes.
        if (!bytes || bytes->empty()) return ShowError(kInvalidHexData);
    }
    EndModal(kAccepted);
}

DataExportDlg::DataExportDlg(wxWindow* parent, std::string_view title, const tul::Blob& value)
    : Dialog(parent, title), value_(value) {
    Form form(this);
    file_ = form.AddPathField("File Name", [this] { OnBrowse(); });
    Add(form.Sizer());
    AddAcceptButton("Save");
    AddDismissButton();
    file_->SetFocus();
}

void DataExportDlg::OnBrowse() {
    // Without a name the proposal is data_value.txt in the home directory. Otherwise the typed
    // path is split: "/tmp/a.bin" proposes "a.bin" in "/tmp".
    const wxFileName proposal =
        file_->IsEmpty() ? wxFileName(wxGetHomeDir(), "data_value.txt") : wxFileName(file_->GetValue());
    const widgets::FileChoice choice{Translated(kSaveFileAs), Translated(kAllFiles), proposal.GetFullName(),
                                     proposal.GetPath()};
    if (const auto path = widgets::ChooseFileToSave(this, choice)) file_->ChangeValue(*path);
}

void DataExportDlg::OnAccept() {
    const wxString name = file_->GetValue();
    const std::string path = widgets::ToUtf8(name);
    const OutputFileState state = ProbeOutputFile(path);
    // Only these two states ask the user first. Answering no returns to the dialog, where another
    // name can be given.
    if (state == OutputFileState::Replaceable || state == OutputFileState::WriteProtected) {
        const wxString question = name + Translated(" already exists. \nDo you wish to replace it?");
        if (!widgets::QuestionBox(this, question, Translated(kSaveFileAs))) return;
    }
    // The value may be one that the card gives only after the PIN.
    const bool saved = state != OutputFileState::WriteProtected &&
                       platform::ReplaceFileContent(path, tul::ByteView(value_), platform::ReadableBy::Owner);
    // For a write-protected file the test above stops before any attempt to write, and this same
    // message appears.
    if (!saved) ShowError(kFileError);
    EndModal(kAccepted);
}

}  // namespace manager
