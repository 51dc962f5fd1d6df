#include "manager/dialogs/windows/key_test_dialogs.h"

#include <wx/wx.h>

#include "lib/core/conversions.h"
#include "manager/widgets/text.h"

namespace manager {
namespace {

/// Makes the captions in all groups equally wide, so that their fields start in one line.
void AlignCaptions(const wxWindow& dialog) {
    std::vector<wxWindow*> captions;
    int width = 0;
    for (const wxWindow* group : dialog.GetChildren()) {
        for (wxWindow* child : group->GetChildren()) {
            if (!dynamic_cast<wxStaticText*>(child)) continue;
            captions.push_back(child);
            width = std::max(width, child->GetBestSize().x);
        }
    }
    for (wxWindow* caption : captions) caption->SetMinSize({width, wxDefaultCoord});
}

}  // namespace

void KeyTestDialog::AddRoundTripOutputs(Form& form) {
    ciphertext_ = form.AddOutput("Ciphertext:");
    decrypted_ = form.AddOutput("Decrypted text:");
}

void KeyTestDialog::ShowRoundTrip(const RoundTrip& result) {
    const std::string_view decrypted = tul::AsText(result.decrypted);
    ciphertext_->ChangeValue(tul::blob2hex(result.ciphertext));
    decrypted_->ChangeValue(widgets::FromCardBytes(decrypted.substr(0, decrypted.find('\0'))));
    if (result.error) ShowError(*result.error);
}

PrivateKeyTestDialog::PrivateKeyTestDialog(wxWindow* parent, PrivateKeyTest& test)
    : KeyTestDialog(parent, "Check Private Key", /*resizable=*/true), test_(test) {
    using Self = PrivateKeyTestDialog;
    const PrivateKeyTest::Options& options = test.GetOptions();
    if (options.offersEncryption) {
        AddGroup("Encrypt/Decrypt", &Self::AddEncryptionRows, id::Accept, &Self::OnEncryptDecrypt)
            ->Enable(!options.verifySignaturePin);
    }
    AddGroup("Sign/Verify", &Self::AddSignatureRows, id::Third, &Self::OnSignVerify);
    AddDismissButton("Close");

    AlignCaptions(*this);
    (signaturePin_ ? signaturePin_ : textToEncrypt_ ? textToEncrypt_ : textToSign_)->SetFocus();
}

wxWindow* PrivateKeyTestDialog::AddGroup(std::string_view title, void (PrivateKeyTestDialog::*addRows)(Form&),
                                         wxWindowID startId, void (PrivateKeyTestDialog::*start)()) {
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, Translated(title));
    Form form(group->GetStaticBox());
    (this->*addRows)(form);
    auto* button = new wxButton(group->GetStaticBox(), startId, Translated("Start"));
    button->Bind(wxEVT_BUTTON, [this, start](wxCommandEvent&) { (this->*start)(); });

    group->Add(form.Sizer(), wxSizerFlags().Expand().Border(wxALL, kGap));
    group->Add(button, wxSizerFlags().Right().Border(wxRIGHT | wxBOTTOM, kGap));
    Add(group);
    return group->GetStaticBox();
}

void PrivateKeyTestDialog::AddEncryptionRows(Form& form) {
    textToEncrypt_ = form.AddField("Plaintext:", id::CheckedText);
    AddRoundTripOutputs(form);
}

void PrivateKeyTestDialog::AddSignatureRows(Form& form) {
    std::vector<std::string> hashes;
    for (const HashChoice& hash : test_.GetOptions().hashes) hashes.push_back(hash.shownName);
    if (!hashes.empty()) hash_ = form.AddList("Hash:", id::FirstChoice, hashes);
    if (test_.GetOptions().verifySignaturePin) {
        signaturePin_ = form.AddField("Please enter Signature PIN (PIN 2)", id::CheckedText, wxTE_PASSWORD);
    }
    textToSign_ = form.AddField("Plaintext:", id::CheckedText);
    signature_ = form.AddOutput("Signature:");
    verdict_ = form.AddOutput("Verify Result:");
}

void PrivateKeyTestDialog::OnEncryptDecrypt() {
    ShowRoundTrip(test_.EncryptDecrypt(BytesOf(*textToEncrypt_)));
}

void PrivateKeyTestDialog::OnSignVerify() {
    if (signaturePin_) {
        if (const auto error = test_.PresentSignaturePin(BytesOf(*signaturePin_))) return ShowError(*error);
    }
    const SignatureCheck result = test_.SignVerify(BytesOf(*textToSign_), hash_ ? hash_->GetSelection() : 0);
    signature_->ChangeValue(tul::blob2hex(result.signature));
    verdict_->ChangeValue(Translated(result.verified ? "True" : "False"));
    if (result.error) ShowError(*result.error);
}

TestSecretKeyDlg::TestSecretKeyDlg(wxWindow* parent, tul::IKey& key)
    : KeyTestDialog(parent, "Check Encrypt/Decrypt", /*resizable=*/true), key_(key) {
    Form form(this);
    mode_ = form.AddList("Mode:", id::FirstChoice, {"CBC", "ECB"});
    padding_ = form.AddList("Padding:", id::SecondChoice, {"ISO", "PKCS5"});
    plaintext_ = form.AddField("Plaintext:", id::CheckedText);
    vector_ = form.AddField("Initializing vector (hexadecimal):", id::CheckedText);
    AddRoundTripOutputs(form);
    Add(form.Sizer());
    AddAcceptButton("Start");
    AddDismissButton("Close");

    mode_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { vector_->Enable(mode_->GetStringSelection() == "CBC"); });
    plaintext_->SetFocus();
}

void TestSecretKeyDlg::OnAccept() {
    using widgets::ToUtf8;
    ShowRoundTrip(EncryptDecrypt(key_, {BytesOf(*plaintext_), ToUtf8(mode_->GetStringSelection()),
                                        ToUtf8(padding_->GetStringSelection()), ToUtf8(vector_->GetValue())}));
}

}  // namespace manager
