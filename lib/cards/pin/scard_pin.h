#pragma once

#include "lib/cards/pin/pin_scheme.h"
#include "lib/cards/pin/token_pin.h"

namespace tul {

class SCardToken;

/// A PIN on a card. A family's PIN class gives it a scheme and, where that is not enough, overrides an operation and
/// builds it from the protected steps. Each operation holds a transaction and takes no lock.
class SCardPIN : public ITokenPIN {
public:
    /// `path` names the application that holds the PIN, and is empty for the MF.
    SCardPIN(SCardToken& token, PinKind kind, int32_t flags, uint8_t reference, Blob path = {},
             const PinScheme& scheme = {});

    std::unique_ptr<ITokenPIN> Clone() const override;

    std::string GetName() const override { return kind_ == PinKind::SO ? "so pin" : "user pin"; }
    int32_t GetFlags() const override { return flags_; }
    PinKind GetKind() const override { return kind_; }
    bool IsInitialized() override { return true; }

    bool CheckPinLength(const Blob& pin) const override;
    void VerifyPin(const Blob& pin) override;
    void ChangePin(const Blob& oldPin, const Blob& newPin) override;
    void UnlockPin(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) override;
    void SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) override;

    uint8_t GetReference() const { return reference_; }
    const Blob& GetPath() const { return path_; }
    SizeRange GetLimits() const { return scheme_.limits; }

protected:
    void Select(const PinCommand& command);
    /// The value in the scheme's format. Throws unless CheckPinLength accepts it.
    Blob CheckedField(const Blob& pin, const PinCommand& command) const;
    /// The same without the check.
    Blob Field(const Blob& pin) const;
    /// Sends the command with this data field and throws what its status stands for.
    void Send(const PinCommand& command, const Blob& data);
    /// The command's header, with this PIN's reference.
    virtual Blob Header(const PinCommand& command) const;

    SCardToken& token_;
    PinScheme scheme_;

private:
    Blob PinPadCommand(const PinCommand& command, const Blob& emptyFields) const;
    void EnterOnPinPad(const PinCommand& command);
    bool TrySetValue(const Blob& oldPin, const Blob& newPin);

    PinKind kind_;
    int32_t flags_;
    uint8_t reference_;
    Blob path_;
};

}  // namespace tul
