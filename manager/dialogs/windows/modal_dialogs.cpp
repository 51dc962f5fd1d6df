#include "manager/dialogs/windows/modal_dialogs.h"

#include "manager/dialogs/windows/data_dialogs.h"
#include "manager/dialogs/windows/info_dialogs.h"
#include "manager/dialogs/windows/key_dialogs.h"
#include "manager/dialogs/windows/key_test_dialogs.h"
#include "manager/dialogs/windows/pin_dialogs.h"
#include "manager/dialogs/windows/profile_dialog.h"

namespace manager {
namespace {

/// Runs the dialog and, if the user accepts it, reads its answer.
template <class Window, class Getter>
auto Ask(Window&& dialog, Getter getter) {
    return dialog.Run() ? std::optional(std::invoke(getter, dialog)) : std::nullopt;
}

}  // namespace

std::optional<tul::Blob> ModalDialogs::AskPin(const PinRequest& request) {
    return Ask(GeneralPinDlg(parent_, request), &GeneralPinDlg::GetPin);
}

std::optional<PinChange> ModalDialogs::AskPinChange(const PinChangeRequest& request) {
    return Ask(PinChangeDialog(parent_, request), [](const PinChangeDialog& dialog) {
        return PinChange{dialog.GetOldPin(), dialog.GetNewPin(), dialog.IsLocalPinChosen()};
    });
}

std::optional<ProfileEntries> ModalDialogs::AskProfile(const ProfileForm& form) {
    return Ask(ProfileDialog(parent_, form), &ProfileDialog::GetEntries);
}

std::optional<NewDataObject> ModalDialogs::AskNewData() {
    return Ask(CreateDataDlg(parent_), &CreateDataDlg::GetDataObject);
}

std::optional<DataValue> ModalDialogs::AskDataValue(const DataUpdateRequest& request) {
    return Ask(UpdateDataDlg(parent_, request), &UpdateDataDlg::GetValue);
}

void ModalDialogs::ExportData(const std::string& title, const tul::Blob& value) {
    DataExportDlg(parent_, title, value).Run();
}

std::optional<KeyChoice> ModalDialogs::AskKeyPair(const KeyPairRequest& request) {
    return Ask(KeyPairGenDlg(parent_, request), &KeyGenDialog::GetChoice);
}

std::optional<KeyChoice> ModalDialogs::AskSecretKeySize(const KeyAlgorithmTable& ciphers) {
    return Ask(SecretKeyGenDlg(parent_, ciphers), &KeyGenDialog::GetChoice);
}

std::optional<SecretKeyEntry> ModalDialogs::AskSecretKey(const SecretKeyRequest& request) {
    return Ask(SecretKeyDialog(parent_, request), &SecretKeyDialog::GetEntry);
}

void ModalDialogs::TestPrivateKey(PrivateKeyTest& test) {
    PrivateKeyTestDialog(parent_, test).Run();
}

void ModalDialogs::TestSecretKey(tul::IKey& key) {
    TestSecretKeyDlg(parent_, key).Run();
}

void ModalDialogs::ShowCspInfo(const CSPInfo& info) {
    CSPInfoDlg(parent_, info).Run();
}

void ModalDialogs::ShowPkcs11Info(const Pkcs11Info& info) {
    Pkcs11InfoDlg(parent_, info).Run();
}

void ModalDialogs::ShowSupportedOs() {
    InfoOsDialog(parent_).Run();
}

}  // namespace manager
