#pragma once

#include "lib/cards/pin/scard_pin.h"

namespace tul {

class zrProfile;

/// A PIN whose length limits are in the profile's token information.
class zrProfilePIN : public SCardPIN {
public:
    /// Reads the token information. Its limits replace the scheme's.
    zrProfilePIN(zrProfile& profile, PinKind kind, int32_t flags, uint8_t reference, Blob path = {},
                 const PinScheme& scheme = {.emptyPinWhere = "zrProfilePIN::CheckPinLength"});

    std::unique_ptr<ITokenPIN> Clone() const override;
};

}  // namespace tul
