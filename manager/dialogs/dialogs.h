#pragma once

#include <optional>
#include <string>

#include "manager/dialogs/data_entry.h"
#include "manager/dialogs/key_entry.h"
#include "manager/dialogs/pin_entry.h"
#include "manager/dialogs/profile_form.h"

namespace tul {
class IKey;
}

namespace manager {

class CSPInfo;
class Pkcs11Info;
class PrivateKeyTest;

/// The manager's dialogs as its commands see them: each call returns when the dialog has closed, with nothing unless
/// the user has accepted it. ModalDialogs draws them; tests answer them without a display.
///
/// Titles, prompts and captions in the requests are English, and the windows translate them. What the user has typed
/// comes back as UTF-8.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    /// The PIN is empty if the reader's PIN pad is to take it.
    virtual std::optional<tul::Blob> AskPin(const PinRequest& request) = 0;
    virtual std::optional<PinChange> AskPinChange(const PinChangeRequest& request) = 0;

    /// Entries that meet all rules of the form. The common forms are in profile_forms.h.
    virtual std::optional<ProfileEntries> AskProfile(const ProfileForm& form) = 0;

    virtual std::optional<NewDataObject> AskNewData() = 0;
    virtual std::optional<DataValue> AskDataValue(const DataUpdateRequest& request) = 0;
    /// Asks for a file and writes the value into it. It reports a failure itself.
    virtual void ExportData(const std::string& title, const tul::Blob& value) = 0;

    virtual std::optional<KeyChoice> AskKeyPair(const KeyPairRequest& request) = 0;
    /// The table's parameters are sizes in bits.
    virtual std::optional<KeyChoice> AskSecretKeySize(const KeyAlgorithmTable& ciphers) = 0;
    /// A key of a size that its cipher takes: AskSecretKey(SecretKeyDlg()).
    virtual std::optional<SecretKeyEntry> AskSecretKey(const SecretKeyRequest& request) = 0;

    // The key has been given its PIN. The dialogs report failures themselves.
    virtual void TestPrivateKey(PrivateKeyTest& test) = 0;
    /// The key keeps the mode, the padding and the vector that were tried last.
    virtual void TestSecretKey(tul::IKey& key) = 0;

    virtual void ShowCspInfo(const CSPInfo& info) = 0;
    virtual void ShowPkcs11Info(const Pkcs11Info& info) = 0;
    virtual void ShowSupportedOs() = 0;
};

}  // namespace manager
