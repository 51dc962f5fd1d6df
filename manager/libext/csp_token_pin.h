#pragma once

#include <memory>

#include "lib/cards/pin/token_pin.h"

namespace tul {

class CSPTokenKey;

/// The user or SO PIN of one container, which the provider checks. Neither can be changed or unblocked here, and no
/// retry counter can be read.
class CSPTokenPIN : public ITokenPIN {
public:
    /// `key` must outlive the PIN.
    CSPTokenPIN(CSPTokenKey& key, PinKind kind) : key_(key), kind_(kind) {}

    /// The copy has a copy of the key of its own.
    std::unique_ptr<ITokenPIN> Clone() const override;

    std::string GetName() const override { return "CSP PIN"; }
    int32_t GetFlags() const override { return 0; }
    PinKind GetKind() const override { return kind_; }
    bool IsInitialized() override { return true; }
    bool CheckPinLength(const Blob& pin) const override { return !pin.empty(); }

    /// A refusal is InvalidPinException "CryptSetProvParam failed".
    void VerifyPin(const Blob& pin) override;
    // These three throw SmartcardException "not supported".
    void ChangePin(const Blob& oldPin, const Blob& newPin) override;
    void UnlockPin(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) override;
    void SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) override;

private:
    CSPTokenPIN(std::unique_ptr<CSPTokenKey> key, PinKind kind);

    std::unique_ptr<CSPTokenKey> ownKey_;
    CSPTokenKey& key_;
    PinKind kind_;
};

}  // namespace tul
