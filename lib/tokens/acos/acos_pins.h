#pragma once

#include <functional>

#include "lib/cards/pin/scard_pin.h"
#include "lib/os/acos/acos_os.h"
#include "lib/tokens/zr/zr_profile_pin.h"

// The PINs of the EDU.CARD and TrustSign layouts on ACOS cards. Each keeps its value in a field of 8 bytes. An SO PIN
// is not changed through its object, and presenting it sends nothing: the card checks it where it is used, so its
// VerifyPin grants nothing. UnlockPin is SetPINValue, whatever the authorising PIN's flags.

namespace tul {

/// The lengths of the EDU.CARD's and TrustSign's PINs: up to the field.
inline constexpr SizeRange kAcosPinLengths{4, ACOS::kPinFieldBytes};
/// Sets a PIN's value, P2 its reference, with the authorising value and the new one filled to the field.
inline constexpr std::string_view kAcosSetPinValue = "802430";

/// Runs `set` once more when the card fails it (6Fxx, 65xx). Where one value is set in two places in turn, a place
/// that has taken it can't be given its old value back, which the SO does not know; so the other is set again rather
/// than left holding another value. A refusal, and a card that has gone, pass at once.
void SetAgainIfTheCardFails(const std::function<void()>& set);

/// A user PIN of the EDU.CARD, in its DF, filled with FF. VERIFY takes P1 20; the changes are class 80.
class ACOSeduPIN : public SCardPIN {
public:
    ACOSeduPIN(SCardToken& token, PinKind kind, int32_t flags, uint8_t reference);

    std::unique_ptr<ITokenPIN> Clone() const override;

    void VerifyPin(const Blob& pin) override;
    void ChangePin(const Blob& oldPin, const Blob& newPin) override;
    /// Sends the authorising value and the new one in one command to this PIN, whose own resetting code it is.
    void SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) override;
};

/// A PIN of a TrustSign application, filled with 00, in the DF whose file id is its path. Each command selects that
/// DF first.
class AcosTrustPIN : public SCardPIN {
public:
    AcosTrustPIN(SCardToken& token, PinKind kind, int32_t flags, uint8_t reference, Blob path);

    std::unique_ptr<ITokenPIN> Clone() const override;

    /// An empty value is refused: the card has no PIN-pad path.
    void VerifyPin(const Blob& pin) override;
    void ChangePin(const Blob& oldPin, const Blob& newPin) override;
    /// RESET RETRY COUNTER of this PIN with the authorising value as resetting code and the new value.
    void SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) override;
};

/// A PIN of a zr profile on ACOS, filled with FF to its greatest length, in the application that its path names (the
/// MF without one).
class ACOSPIN : public zrProfilePIN {
public:
    ACOSPIN(zrProfile& profile, PinKind kind, int32_t flags, uint8_t reference, Blob path = {});

    std::unique_ptr<ITokenPIN> Clone() const override;

    void VerifyPin(const Blob& pin) override;
    void ChangePin(const Blob& oldPin, const Blob& newPin) override;
    /// Sends the authorising value and the new one in one command to the authorising PIN's reference.
    void SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) override;
};

/// A PIN of the zr profile with an EC application. Each application has the PIN with the same value: VerifyPin works in
/// the current one, and a change is made in the current one and then, on a profile with two applications, in the other,
/// which stays selected. If the second command fails, the first application keeps the change: a change gives it its
/// old value back, and an SO's new value is set once more where the card fails it.
class ACOSzrECCPIN : public zrProfilePIN {
public:
    ACOSzrECCPIN(zrProfile& profile, PinKind kind, int32_t flags, uint8_t reference, Blob path = {});

    std::unique_ptr<ITokenPIN> Clone() const override;

    void VerifyPin(const Blob& pin) override;
    void ChangePin(const Blob& oldPin, const Blob& newPin) override;
    void SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) override;

private:
    /// The command in the current application, then in the other. If the second fails, `undo` (when not empty) goes
    /// with the same header to the first, so that one value logs in to both again; without `undo`, a command that the
    /// card fails is sent once more.
    void SendInBothApplications(const Blob& header, const Blob& data, std::string_view where, const Blob& undo = {});
};

}  // namespace tul
