#pragma once

#include "lib/cards/pin/scard_pin.h"
#include "lib/os/cardos/cardos_v4_cns_layout.h"

namespace tul {

/// A PIN of the CNS profiles on CardOS V4. The card keeps each PIN in a field of its greatest length, filled with FF;
/// the limits are the layout's. A change needs both values: an empty one is "no PIN set", and no PIN pad is asked.
class V4CNSPIN : public SCardPIN {
public:
    V4CNSPIN(SCardToken& token, PinKind kind, int32_t flags, const CNSPin& pin, Blob path = {});

    std::unique_ptr<ITokenPIN> Clone() const override;
    /// Checks the value before the DF is selected: "wrong PIN length". An empty value goes to the PIN pad.
    void VerifyPin(const Blob& pin) override;
    /// Checks both values first: "wrong old PIN length", "wrong new PIN length".
    void ChangePin(const Blob& oldPin, const Blob& newPin) override;
    /// Checks the new value first: "wrong new PIN length".
    void SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) override;

private:
    void RequireLength(const Blob& pin, const char* error) const;
};

}  // namespace tul
