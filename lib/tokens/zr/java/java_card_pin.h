#pragma once

#include "lib/tokens/zr/zr_profile_pin.h"

namespace tul {

/// A PIN of a JavaCardzrProfileToken.
class JavaCardPIN : public zrProfilePIN {
public:
    JavaCardPIN(zrProfile& profile, PinKind kind, int32_t flags, uint8_t reference, Blob path = {});

    std::unique_ptr<ITokenPIN> Clone() const override;
    /// A value that is too short or too long for a PIN is presented as the user's biometric template.
    void VerifyPin(const Blob& pin) override;
};

}  // namespace tul
