#pragma once

#include "lib/cards/pin/scard_pin.h"

namespace tul {

/// A PIN of a NetKey card: six bytes, delivered with the card's null PIN of six zero bytes, which a change replaces
/// without a verification. `nullPinMode` is the card application's number on the token; it picks the command that
/// asks for the null PIN.
class NetKeyPIN : public SCardPIN {
public:
    NetKeyPIN(SCardToken& token, PinKind kind, int32_t flags, uint8_t reference, uint8_t nullPinMode, Blob path);

    std::unique_ptr<ITokenPIN> Clone() const override;

    /// False while the PIN still has the null value.
    bool IsInitialized() override;
    void SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) override;

    /// The tries left: 0 for a blocked PIN, -1 where the card does not tell, whatever else goes wrong. A failure of the
    /// card (6Fxx, 65xx) or of the reader is thrown.
    int32_t GetRetryCounter();

private:
    uint8_t nullPinMode_;
};

}  // namespace tul
