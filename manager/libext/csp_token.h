#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lib/cards/token/token.h"
#include "lib/core/critical_section.h"
#include "lib/core/ref.h"
#include "manager/libext/csp_handle.h"
#include "manager/libext/csp_token_key.h"
#include "manager/libext/csp_token_pin.h"

namespace tul {

class CSPSlot;

/// What a CSPToken's keys share with it: the provider, the container list, and the keys and PINs of the list. The
/// token holds it, and so does every key that the token hands out, so that such a key stays usable after the token.
class CSPTokenState : public ReferenceCounter {
public:
    /// Opens the card's default container and lists the containers; see CSPToken.
    explicit CSPTokenState(CSPSlot& slot);

    size_t GetContainerCount() const { return containers_.size(); }
    /// The listed key of container `index`, made on first use and kept as long as the state lives.
    CSPTokenKey& Key(size_t index);
    ITokenPIN& GetPIN(size_t index);
    /// The first container's PINs.
    ITokenPIN& GetUserPin();
    ITokenPIN& GetSOPin();

    CSPSlot& GetSlot() const { return *slot_; }
    const std::string& GetReaderPath() const { return readerPath_; }
    const std::string& GetProviderName() const { return providerName_; }
    const platform::capi::Calls& GetCalls() const { return calls_; }
    /// The default container's context; empty if the card has none.
    const CSPHandle& GetContext() const { return context_; }

    /// Guards the lists and whatever the token keeps beside them.
    CriticalSection& GetLock() { return lock_; }

private:
    void BuildContainerList();
    ITokenPIN& FirstPin(PinKind kind, const char* missing, const char* where);

    const Ref<CSPSlot> slot_;
    const platform::capi::Calls& calls_;
    const std::string readerPath_;
    const std::string providerName_;
    CSPHandle context_;
    std::vector<std::string> containers_;

    CriticalSection lock_;
    std::vector<std::unique_ptr<CSPTokenKey>> keys_;
    std::vector<std::unique_ptr<CSPTokenPIN>> userPins_;
    std::vector<std::unique_ptr<CSPTokenPIN>> soPins_;
};

/// A card used through the CryptoAPI provider that serves it, not through commands. Each container that the provider
/// lists is one key with at most one certificate, a user PIN and an SO PIN. The list is read once, at construction.
class CSPToken : public IToken {
public:
    /// Opens the card's default container. A card without one gives a token without containers; any other failure of
    /// the provider throws SmartcardException "CryptAcquireContext failed".
    explicit CSPToken(CSPSlot& slot);

    TokenState GetTokenState() override { return TokenState::Unusable; }
    int32_t GetSupportedKeyTypes() override { return key_type::RSA; }
    /// "TPM" for the TPM's slot, else the first name that the system's card database has for the ATR.
    std::string GetProfileName() override;
    Blob GetSerialNumber() override { return {}; }
    Blob GetTokenData() override { return {}; }
    /// From the provider of the default container.
    Blob GetRandom(size_t size) override;
    void ResetAppletState(const Blob& /*data*/) override {}

    size_t GetTokenKeyCount() override { return state_->GetContainerCount(); }
    IKey& GetTokenKey(size_t index) override;
    size_t GetCertificateCount() override { return state_->GetContainerCount(); }
    /// The certificate of key `index`; empty bytes if its container has none.
    CertificateEntry GetCertificate(size_t index) override;
    /// Two for each container: its user PIN, then its SO PIN.
    size_t GetPINCount() override { return 2 * state_->GetContainerCount(); }
    ITokenPIN& GetPIN(size_t index) override;

    /// A copy of the first key whose modulus and exponent are those of the certificate's key.
    std::unique_ptr<IKey> GetKeyByCertificate(const Blob& certificate) override;
    /// An RSA key in a new container, named from a new UUID, which Generate makes. It is not among the token's keys.
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    /// Throws: keys go into the provider only by generation.
    std::unique_ptr<IKey> WriteKey(const IKey& key) override;
    /// Stores the certificate on the container of `key`, which must be one of this token's keys or a copy of one.
    void WriteCertificate(const Blob& certificate, const IKey* key) override;

    void ResetSecurityState() override {}

    void VerifyUserPin(const Blob& pin) override { GetUserPin().VerifyPin(pin); }
    void ChangeUserPin(const Blob& oldPin, const Blob& newPin) override { GetUserPin().ChangePin(oldPin, newPin); }
    void UnlockUserPin(const Blob& soPin, const Blob& newPin) override;
    void VerifySOPin(const Blob& pin) override { GetSOPin().VerifyPin(pin); }
    void ChangeSOPin(const Blob& oldPin, const Blob& newPin) override { GetSOPin().ChangePin(oldPin, newPin); }
    int32_t GetUserPinRetries() override { return -1; }
    int32_t GetSOPinRetries() override { return -1; }

    /// The first container's PINs.
    ITokenPIN& GetUserPin() { return state_->GetUserPin(); }
    ITokenPIN& GetSOPin() { return state_->GetSOPin(); }

    /// "\\.\" + the reader's name + "\", which a listed container's name follows.
    const std::string& GetReaderPath() const { return state_->GetReaderPath(); }
    /// The provider that serves the card.
    const std::string& GetProviderName() const { return state_->GetProviderName(); }
    const platform::capi::Calls& GetCalls() const { return state_->GetCalls(); }
    /// What the token's keys keep of it.
    CSPTokenState& GetState() const { return *state_; }

private:
    const Ref<CSPTokenState> state_;
    std::string profileName_;
};

}  // namespace tul
