#pragma once

#include <memory>
#include <string>

#include "lib/core/blob.h"

namespace tul {

/// Whose PIN it is.
enum class PinKind : int32_t { SO = 1, User = 2, Both = 3 };

/// Whether a PIN of that kind is the user's, or the security officer's.
constexpr bool Serves(PinKind kind, PinKind role) {
    return static_cast<int32_t>(kind) & static_cast<int32_t>(role);
}

/// What a PIN allows. The low bits are those of key_usage: a key takes the first PIN that shares one with it.
namespace pin_flag {
inline constexpr int32_t SignAndDecrypt = 0x0003;
inline constexpr int32_t Unblocks = 0x0100;
inline constexpr int32_t All = 0xFFFF;
}  // namespace pin_flag

/// One PIN of a token, which it never outlives. A value is the bytes as typed; an empty one is entered on the reader's
/// PIN pad. Failures are InvalidPinException (with the code 63Cx, x tries are left), PinLockedException,
/// PinLenRangeException and SmartcardException.
class ITokenPIN {
public:
    virtual ~ITokenPIN() = default;

    virtual std::unique_ptr<ITokenPIN> Clone() const = 0;

    virtual std::string GetName() const = 0;
    virtual int32_t GetFlags() const = 0;
    virtual PinKind GetKind() const = 0;
    /// False while the card still has the PIN it was delivered with, on cards that can tell.
    virtual bool IsInitialized() = 0;

    /// Most PINs throw for an empty value.
    virtual bool CheckPinLength(const Blob& pin) const = 0;

    virtual void VerifyPin(const Blob& pin) = 0;
    virtual void ChangePin(const Blob& oldPin, const Blob& newPin) = 0;
    /// SetPINValue, provided that `authPin` may unblock other PINs.
    virtual void UnlockPin(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) = 0;
    /// Gives this PIN a new value on the authority of `authPin`, which may be this PIN itself.
    virtual void SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) = 0;
};

}  // namespace tul
