#pragma once

#include "manager/dialogs/dialogs.h"

class wxWindow;

namespace manager {

/// The dialogs as windows over `parent`, which may be null.
class ModalDialogs : public Dialogs {
public:
    explicit ModalDialogs(wxWindow* parent) : parent_(parent) {}

    std::optional<tul::Blob> AskPin(const PinRequest& request) override;
    std::optional<PinChange> AskPinChange(const PinChangeRequest& request) override;
    std::optional<ProfileEntries> AskProfile(const ProfileForm& form) override;
    std::optional<NewDataObject> AskNewData() override;
    std::optional<DataValue> AskDataValue(const DataUpdateRequest& request) override;
    void ExportData(const std::string& title, const tul::Blob& value) override;
    std::optional<KeyChoice> AskKeyPair(const KeyPairRequest& request) override;
    std::optional<KeyChoice> AskSecretKeySize(const KeyAlgorithmTable& ciphers) override;
    std::optional<SecretKeyEntry> AskSecretKey(const SecretKeyRequest& request) override;
    void TestPrivateKey(PrivateKeyTest& test) override;
    void TestSecretKey(tul::IKey& key) override;
    void ShowCspInfo(const CSPInfo& info) override;
    void ShowPkcs11Info(const Pkcs11Info& info) override;
    void ShowSupportedOs() override;

private:
    wxWindow* parent_;
};

}  // namespace manager
