#pragma once

#include "lib/cards/pin/scard_pin.h"
#include "lib/tokens/zr/zr_profile_pin.h"

// The PINs of the StarCOS layouts. The cards keep a PIN in a field of 8 bytes, so every value goes out filled with
// zeros, or on STARCOS 3.0 as a format-2 block; each class writes a new value in its card's own way.

namespace tul {

/// A PIN of the PKCS#15 application in the AET layout on StarCOS SPK 2.x. A new value goes in with CREATE KEY BODY.
class StarCOS20PIN : public SCardPIN {
public:
    StarCOS20PIN(SCardToken& token, PinKind kind, int32_t flags, uint8_t reference, Blob path = {});

    std::unique_ptr<ITokenPIN> Clone() const override;
    /// After the authorising PIN; refuses an empty value.
    void SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) override;
};

/// A PIN of the zr profile on StarCOS SPK 2.x, with the limits of its token information; the SO PIN has 4 to 8 bytes.
/// A new value goes in with CREATE KEY BODY.
class StarCOS20zrPIN : public zrProfilePIN {
public:
    StarCOS20zrPIN(zrProfile& profile, PinKind kind, int32_t flags, uint8_t reference, Blob path = {});

    std::unique_ptr<ITokenPIN> Clone() const override;
    /// One empty value is refused: a new PIN of zeros could not be typed.
    void ChangePin(const Blob& oldPin, const Blob& newPin) override;
    /// After the authorising PIN; refuses an empty value.
    void SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) override;
};

/// A PIN of the AET layout on STARCOS 3.0, with the limits that the token gives. A new value is written to the PIN
/// file in the card's stored form, with all tries.
class P15StarCOS30PIN : public SCardPIN {
public:
    P15StarCOS30PIN(SCardToken& token, PinKind kind, int32_t flags, uint8_t reference, Blob path = {});

    std::unique_ptr<ITokenPIN> Clone() const override;
    void SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) override;
};

/// A PIN of the layouts that our STARCOS 3.0 installers write. The local PINs 85 and 86 go out filled with zeros, the
/// others as format-2 blocks. A new value unblocks the token's user PIN with the resetting code.
class StarCOS30PIN : public SCardPIN {
public:
    /// Without limits from the token, 4 to 8.
    StarCOS30PIN(SCardToken& token, PinKind kind, int32_t flags, uint8_t reference, Blob path = {},
                 SizeRange limits = {});

    std::unique_ptr<ITokenPIN> Clone() const override;
    /// Both values empty: on the PIN pad for the local PINs, else nothing; one empty value is refused.
    void ChangePin(const Blob& oldPin, const Blob& newPin) override;
    void SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) override;
};

}  // namespace tul
