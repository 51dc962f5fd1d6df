#pragma once

#include "manager/dialogs/key_entry.h"
#include "manager/dialogs/windows/form.h"

namespace manager {

/// The base of the dialogs that choose what to generate: a list of the table's names, and one of their parameters.
class KeyGenDialog : public Dialog {
public:
    KeyChoice GetChoice() const;

protected:
    KeyGenDialog(wxWindow* parent, std::string_view title, KeyPairRequest request);

    void AddLists(Form& form, std::string_view parameterCaption);
    void AddButtons();
    virtual void UpdateKeyParameters();

private:
    const KeyPairRequest request_;
    wxChoice* names_ = nullptr;
    wxChoice* parameters_ = nullptr;
};

class KeyPairGenDlg : public KeyGenDialog {
public:
    KeyPairGenDlg(wxWindow* parent, const KeyPairRequest& request);

private:
    void UpdateKeyParameters() override;
    void UpdateCaption();

    wxStaticText* parameterCaption_;
};

class SecretKeyGenDlg : public KeyGenDialog {
public:
    SecretKeyGenDlg(wxWindow* parent, const KeyAlgorithmTable& ciphers);
};

/// Takes a secret key in hexadecimal.
class SecretKeyDialog : public Dialog {
public:
    SecretKeyDialog(wxWindow* parent, const SecretKeyRequest& request);

    /// After the dialog was accepted.
    const SecretKeyEntry& GetEntry() const { return entry_; }

private:
    void OnAccept() override;

    const std::vector<SecretKeyCipher> ciphers_;
    SecretKeyEntry entry_;
    wxChoice* cipher_;
    wxTextCtrl* key_;
};

}  // namespace manager
