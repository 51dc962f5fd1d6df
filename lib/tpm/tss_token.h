#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/cards/readers/slot.h"
#include "lib/cards/token/token.h"
#include "lib/tpm/tpm_key_kinds.h"
#include "lib/tpm/tss_api.h"

namespace platform {
struct Account;
}

namespace tul {

class TSSSlot;
class TSSSystem;
class TPMUser;

/// What the TPM says of itself. Each int is -1 when the TPM did not answer.
struct TPMStatusInfo {
    std::string manufacturerName;
    std::string manufacturerVersion;
    std::string specificationVersion;
    int32_t enabled = -1;
    int32_t owned = -1;
    int32_t deactivated = -1;
    int32_t setOwnerInstall = -1;
    int32_t physicallyDeactivated = -1;
    int32_t temporarilyDeactivated = -1;
    Blob versionBytes;
};

/// The 13 bytes under which the values of public TPM data objects are enciphered: the setting TSS_DATA_KEY_SEED, one
/// value for the module and the manager.
Blob TpmDataKeySeed();

/// The TPM as a library token: one TSS context, the TPM's status and the users of the store. Keys, certificates and
/// data live in the users; the card operations of IToken are refused or counted over them.
class TSSToken : public IToken {
public:
    /// Connects to the TPM. Throws "Error create context", "Error connecting to TPM", "Get TPM handle failed.",
    /// "TPM deactivated", "TPM disabled" or "no TPM found". A TPM that is not enabled, active and owned gives a token
    /// without users.
    explicit TSSToken(TSSSlot& slot);
    ~TSSToken() override;

    const tss::EntryPoints& Tss() const;
    TSSSystem& System() const;
    tss::Handle Context() const { return context_; }
    tss::Handle Srk() const { return srk_; }
    tss::Handle Tpm() const { return tpm_; }
    const Blob& DataKeySeed() const { return dataKeySeed_; }
    const TPMStatusInfo& Status() const { return status_; }

    /// Never throws: what the TPM does not answer stays unknown.
    void ReadTPMStatus(TPMStatusInfo& out) const;
    TPMStatusInfo ReadTPMStatus() const {
        TPMStatusInfo status;
        ReadTPMStatus(status);
        return status;
    }

    size_t GetUserCount() const { return users_.size(); }
    /// "Position out of range" for a bad index.
    TPMUser& GetTPMUser(size_t index) const;
    /// By name (also "name@domain" and "domain\name") and domain, without regard to case.
    TPMUser* FindUser(std::string_view name, std::string_view domain) const;
    /// The user whose directory is named by that SID text.
    TPMUser* FindTPMUser(std::string_view sid) const;
    /// The user of the account that runs the process: its name and domain must match, and its directory must be named
    /// by the account's SID and belong to it.
    TPMUser* GetCurrentUser() const;

    // Administration, for the manager.

    void TakeOwnership(const Blob& ownerSecret);
    void ChangeOwnerPassword(const Blob& oldSecret, const Blob& newSecret);
    /// "Error get Sid" for an unknown account, "TPM user exists already" for one that has a user.
    void CreateTPMUser(std::string_view accountName, const Blob& secret);
    /// Removes the user's directory with all its files; "TPM User not found" when none has that SID text.
    void DeleteTPMUser(std::string_view sid);
    int32_t DeleteAllTPMUsers();

    // IToken
    TokenState GetTokenState() override { return users_.empty() ? TokenState::NoKeys : TokenState::HasKeys; }
    int32_t GetSupportedKeyTypes() override { return key_type::RSA; }
    const KeyLimits& GetKeyLimits() const { return kTpmKeyLimits; }
    /// The manufacturer, " TPM " and the version that the TPM reports, as in "IBM TPM 1.1".
    std::string GetProfileName() override;
    Blob GetSerialNumber() override { return {}; }
    Blob GetTokenData() override { return {}; }
    Blob GetRandom(size_t /*size*/) override { return {}; }
    void ResetAppletState(const Blob& /*data*/) override {}
    size_t GetTokenKeyCount() override;
    IKey& GetTokenKey(size_t index) override;
    size_t GetCertificateCount() override;
    CertificateEntry GetCertificate(size_t index) override;
    size_t GetPINCount() override { return users_.size(); }
    ITokenPIN& GetPIN(size_t index) override;
    std::unique_ptr<IKey> GetKeyByCertificate(const Blob& /*certificate*/) override { return nullptr; }
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    std::unique_ptr<IKey> WriteKey(const IKey& /*key*/) override { return nullptr; }
    void WriteCertificate(const Blob& /*certificate*/, const IKey* /*key*/) override {}
    void ResetSecurityState() override {}
    void VerifyUserPin(const Blob& pin) override;
    void ChangeUserPin(const Blob& oldPin, const Blob& newPin) override;
    void UnlockUserPin(const Blob& soPin, const Blob& newPin) override;
    void VerifySOPin(const Blob& pin) override;
    void ChangeSOPin(const Blob& oldPin, const Blob& newPin) override;
    int32_t GetUserPinRetries() override { return -1; }
    int32_t GetSOPinRetries() override { return -1; }

private:
    void Init();
    void LoadUsers();
    /// The SRK's handle, with a usage policy that holds the well-known secret of an SRK.
    tss::Handle LoadSrk() const;
    /// Writes the first personal file of a user with a new storage key, and returns its content.
    Blob WriteFirstPersonalFile(const std::string& directoryName, const std::string& userName,
                                const std::string& domain, tss::Handle storageKey,
                                const platform::Account* owner) const;

    Ref<ISlot> slot_;  ///< a TSSSlot, which keeps the subsystem alive
    std::vector<std::unique_ptr<TPMUser>> users_;
    TPMStatusInfo status_;
    Blob dataKeySeed_;
    tss::Handle context_ = 0;
    tss::Handle tpm_ = 0;
    tss::Handle tpmPolicy_ = 0;
    tss::Handle srk_ = 0;
    std::string profileName_;
};

}  // namespace tul
