#pragma once

#include "manager/dialogs/key_tests.h"
#include "manager/dialogs/windows/form.h"

namespace manager {

/// The base of the dialogs that encrypt a text and decrypt it again.
class KeyTestDialog : public Dialog {
protected:
    using Dialog::Dialog;

    void AddRoundTripOutputs(Form& form);
    void ShowRoundTrip(const RoundTrip& result);

private:
    wxTextCtrl* ciphertext_ = nullptr;
    wxTextCtrl* decrypted_ = nullptr;
};

/// "Check Private Key"
class PrivateKeyTestDialog : public KeyTestDialog {
public:
    /// The test must outlive the dialog.
    PrivateKeyTestDialog(wxWindow* parent, PrivateKeyTest& test);

private:
    /// A group with the rows that `addRows` makes, above a button "Start".
    wxWindow* AddGroup(std::string_view title, void (PrivateKeyTestDialog::*addRows)(Form&), wxWindowID startId,
                       void (PrivateKeyTestDialog::*start)());
    void AddEncryptionRows(Form& form);
    void AddSignatureRows(Form& form);
    void OnEncryptDecrypt();
    void OnSignVerify();

    PrivateKeyTest& test_;
    // What the test's options leave out is null.
    wxTextCtrl* textToEncrypt_ = nullptr;
    wxChoice* hash_ = nullptr;
    wxTextCtrl* signaturePin_ = nullptr;
    wxTextCtrl* textToSign_ = nullptr;
    wxTextCtrl* signature_ = nullptr;
    wxTextCtrl* verdict_ = nullptr;
};

class TestSecretKeyDlg : public KeyTestDialog {
public:
    /// The key must outlive the dialog.
    TestSecretKeyDlg(wxWindow* parent, tul::IKey& key);

private:
    void OnAccept() override;

    tul::IKey& key_;
    wxChoice* mode_;
    wxChoice* padding_;
    wxTextCtrl* plaintext_;
    wxTextCtrl* vector_;
};

}  // namespace manager
