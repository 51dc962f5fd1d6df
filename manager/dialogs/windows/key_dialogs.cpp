#include "manager/dialogs/windows/key_dialogs.h"

#include <wx/wx.h>

#include "lib/core/exceptions.h"
#include "manager/libext/catalogue.h"

namespace manager {
namespace {

constexpr char kKeyLength[] = "Key Length (in Bit)";

}  // namespace

KeyGenDialog::KeyGenDialog(wxWindow* parent, std::string_view title, KeyPairRequest request)
    : Dialog(parent, title), request_(std::move(request)) {}

void KeyGenDialog::AddLists(Form& form, std::string_view parameterCaption) {
    std::vector<std::string> names;
    for (const KeyAlgorithmChoice& row : request_.table) {
        names.push_back(request_.namesArePurposes ? Translate(row.name) : row.name);
    }
    names_ = form.AddList(request_.caption, id::FirstChoice, names);
    parameters_ = form.AddList(parameterCaption, id::SecondChoice, {});
    KeyGenDialog::UpdateKeyParameters();
    if (!request_.namesArePurposes) names_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { UpdateKeyParameters(); });
}

void KeyGenDialog::AddButtons() {
    AddAcceptButton("Generate")->Enable(!request_.table.empty());
    AddDismissButton();
}

void KeyGenDialog::UpdateKeyParameters() {
    const int row = names_->GetSelection();
    if (row != wxNOT_FOUND) FillList(*parameters_, request_.table.at(row).parameters);
}

KeyChoice KeyGenDialog::GetChoice() const {
    if (names_->GetSelection() == wxNOT_FOUND) return {};
    const size_t index = names_->GetSelection();
    const KeyAlgorithmChoice& row = request_.table.at(index);
    const int parameter = parameters_->GetSelection();
    return {index, row.name, parameter == wxNOT_FOUND ? "" : row.parameters.at(parameter)};
}

KeyPairGenDlg::KeyPairGenDlg(wxWindow* parent, const KeyPairRequest& request)
    : KeyGenDialog(parent, "Generate Key Pair", request) {
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, Translated("Key Infomation"));
    Form form(group->GetStaticBox());
    AddLists(form, kKeyLength);
    parameterCaption_ = form.LastCaption();
    // The lists stay where they are when the caption changes.
    parameterCaption_->SetMinSize(parameterCaption_->GetBestSize());
    UpdateCaption();
    group->Add(form.Sizer(), wxSizerFlags().Expand().Border(wxALL, kMargin));
    Add(group);
    AddButtons();
}

void KeyPairGenDlg::UpdateKeyParameters() {
    KeyGenDialog::UpdateKeyParameters();
    UpdateCaption();
}

void KeyPairGenDlg::UpdateCaption() {
    parameterCaption_->SetLabel(Translated(GetChoice().name == "ECC" ? "Key Parameter" : kKeyLength));
}

SecretKeyGenDlg::SecretKeyGenDlg(wxWindow* parent, const KeyAlgorithmTable& ciphers)
    : KeyGenDialog(parent, "Generate Secret Key", {.table = ciphers, .caption = "Cipher:"}) {
    Form form(this);
    AddLists(form, "Key Size:");
    form.AddSuffix("Bit");
    Add(form.Sizer());
    AddButtons();
}

SecretKeyDialog::SecretKeyDialog(wxWindow* parent, const SecretKeyRequest& request)
    : Dialog(parent, request.title), ciphers_(request.ciphers) {
    std::vector<std::string> names;
    for (const SecretKeyCipher& cipher : ciphers_) names.push_back(cipher.shownName);
    Form form(this);
    cipher_ = form.AddList("Cipher:", id::FirstChoice, names);
    key_ = form.AddField("Secret Key (hexadecimal):", id::Text, wxTE_PASSWORD);
    Add(form.Sizer());
    wxButton* ok = AddAcceptButton();
    AddDismissButton();

    ok->Disable();
    key_->Bind(wxEVT_TEXT, [this, ok](wxCommandEvent&) { ok->Enable(!key_->IsEmpty()); });
    key_->SetFocus();
}

void SecretKeyDialog::OnAccept() {
    try {
        entry_ = ParseSecretKey(ciphers_.at(cipher_->GetSelection()), BytesOf(*key_));
        EndModal(kAccepted);
    } catch (const tul::Exception& refusal) {
        // The dialog shows the error and stays open.
        ShowError(refusal.what());
    }
}

}  // namespace manager
