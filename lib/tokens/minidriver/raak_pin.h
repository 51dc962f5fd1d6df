#pragma once

#include "lib/cards/pin/scard_pin.h"

namespace tul {

/// The user PIN of a Raak card. Its commands go in the token's class byte without a selection; a PIN of any length
/// is sent as typed, and a change sends both values, each after its length.
class MiniDriverRaakPIN : public SCardPIN {
public:
    /// The lengths that the token gives (GetUserPinLengths) and the token manager shows and asks for. They are neither
    /// those of CheckPinLength, four bytes or more, nor those that the module reports, RaakTokenInfo::kPinLengths.
    static constexpr SizeRange kLimits{4, 14};

    MiniDriverRaakPIN(SCardToken& token, PinKind kind, int32_t flags, uint8_t reference, Blob path);

    std::unique_ptr<ITokenPIN> Clone() const override;
    /// An empty value is entered on the PIN pad.
    void VerifyPin(const Blob& pin) override;
    /// Two empty values are entered on the PIN pad; one empty value is refused with "wrong PIN length", unsent.
    void ChangePin(const Blob& oldPin, const Blob& newPin) override;

protected:
    Blob Header(const PinCommand& command) const override;
};

}  // namespace tul
