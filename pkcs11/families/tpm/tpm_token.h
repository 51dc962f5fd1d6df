#pragma once

#include "lib/tpm/tss_token.h"
#include "pkcs11/objects/library/tul_token.h"

namespace tul {
class TPMUser;
class TSSTokenKey;
}  // namespace tul

namespace PKCS11 {

/// The store of the account's TPM user, as a token: its certificates, data objects and key pairs, which the TPM
/// signs and deciphers with. Passwords are UTF-8 from the caller and reach the TPM as UTF-16LE.
class TSSUserToken : public TulToken {
public:
    /// Lists what the store holds now.
    explicit TSSUserToken(std::unique_ptr<tul::TSSToken> tpm);
    ~TSSUserToken() override;

    /// Refreshes the TPM's status first.
    CK_TOKEN_INFO getTokenInfo() override;
    /// Also forgets the password in the TPM user. If that fails, it is CKR_DEVICE_ERROR.
    void logout() override;
    void initPIN(const Blob& /*pin*/) override { NotSupported(); }
    /// Changes the storage key's password and enciphers the private data anew.
    void setPIN(const Blob& oldPin, const Blob& newPin) override;
    void setSOPIN(const Blob& /*oldPin*/, const Blob& /*newPin*/) override { NotSupported(); }
    std::unique_ptr<Storage> copyObject(Storage& /*object*/, Template /*attributes*/) override { NotSupported(); }
    std::unique_ptr<MechanismKeygen> createKeyPairGenerator(const CK_MECHANISM& mechanism) override;
    std::unique_ptr<MechanismKeygen> createKeyGenerator(const CK_MECHANISM& /*mechanism*/) override { NotSupported(); }
    void seedRandom(ByteView /*seed*/) override { NotSupported(); }
    void generateRandom(std::span<uint8_t> /*buffer*/) override { NotSupported(); }

    tul::TPMUser& getUser() const { return *user_; }
    /// The user's key of that name, or null.
    const tul::TSSTokenKey* findKey(std::string_view keyName) const;
    /// CKR_USER_NOT_LOGGED_IN without a login, or after the login has expired.
    void requireLogin() { ensureUserLogin(); }

protected:
    void loginUserOnCard(const Blob& pin) override;
    void loginSOOnCard(const Blob& /*pin*/) override { NotSupported(); }

    CK_FLAGS getTokenFlags() override {
        return CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED;
    }
    Blob getLabel() override;
    Blob getManufacturerID() override { return Blob(status_.manufacturerName); }
    Blob getModel() override { return Blob(tpm_->GetProfileName()); }
    Blob getSerialNumber() override;
    void initMechanisms() override;

    std::unique_ptr<Storage> createPrivateKey(Template attributes) override;
    std::unique_ptr<Storage> createCertificate(Template attributes) override;
    std::unique_ptr<Storage> createData(Template attributes) override;
    std::unique_ptr<Storage> createSecretKey(Template /*attributes*/) override { NotSupported(); }

private:
    std::unique_ptr<tul::TSSToken> tpm_;
    tul::TPMUser* user_;
    tul::TPMStatusInfo status_;
};

/// The TPM's secret for a password that a client gives: the text up to its first zero byte, in UTF-16LE.
Blob TpmPassword(const Blob& pin);

}  // namespace PKCS11
