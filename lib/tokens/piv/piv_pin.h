#pragma once

#include "lib/cards/pin/scard_pin.h"

namespace tul {

class PIVToken;

/// The PIN of a PIV application, or with PinKind::SO its PUK. Values go to the card filled with FF to 8 bytes, and a
/// longer one is refused before anything is sent.
class PIVPin : public SCardPIN {
public:
    PIVPin(PIVToken& token, PinKind kind);

    std::unique_ptr<ITokenPIN> Clone() const override;

    void VerifyPin(const Blob& pin) override;
    /// If either value is empty, the PIN pad asks for both.
    void ChangePin(const Blob& oldPin, const Blob& newPin) override;
    /// The card knows no other authority than the PUK. Neither value can be entered on the PIN pad here.
    void SetPINValue(ITokenPIN& authPin, const Blob& puk, const Blob& newPin) override;

private:
    PIVToken& piv_;
};

}  // namespace tul
