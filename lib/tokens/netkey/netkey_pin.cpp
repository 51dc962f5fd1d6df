/*
 * Asks for the state of a NetKey PIN and sets its value, all through card commands sent after
 * selecting the PIN's application. The state queries send a VERIFY without a value and read the
 * answer from the status word alone. A change takes its command from the PIN's row in the layout
 * table and is preceded by a verification, unless the authorising value is the null PIN. Refusals
 * end in exceptions that tell a blocked PIN from a wrong one.
 */
#include "lib/tokens/netkey/netkey_pin.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/device_failure.h"
#include "lib/cards/token/scard_token.h"
#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/tokens/netkey/netkey_layout.h"

namespace tul {
namespace {

constexpr size_t kPinSize = 6;
constexpr auto kSetValue = "NetKeyPIN::SetPINValue";
constexpr auto kNullPinCheck = "NetKeyPIN::isNullpin";

PinScheme NetKeyScheme() {
    // Both limits are the same, so a PIN has exactly six bytes, the length of the null PIN too.
    return {.limits = {kPinSize, kPinSize}, .emptyPin = EmptyPin::Fails, .changeMethod = PinChangeMethod::SetValue};
}

/// VERIFY without a value, which asks for the state of the PIN.
Blob AskState(uint8_t reference) {
    return hex2blob(iso7816::Verify(reference));
}

/// The change command for this PIN's reference, as the authorising PIN allows it.
iso7816::Header ChangeHeader(uint8_t reference, bool fromNullPin, bool bySelf) {
    namespace p1 = iso7816::reference_data;
    const netkey::PinRow* pin = netkey::FindPinRow(reference);
    // PIN 0x80 has no null PIN in its row, so six zero bytes as its authorising value end here.
    if (pin == nullptr || (fromNullPin && !pin->fromNullPin)) throw InvalidPinException("interne error", kSetValue);
    if (fromNullPin) return iso7816::ChangeReferenceData(p1::kOldAndNew, reference);
    // For example, PIN 0x81 under its own value takes CHANGE REFERENCE DATA, under another PIN's
    // RESET RETRY COUNTER; the global PIN takes the first either way.
    if (bySelf || pin->byOther == netkey::ByOtherPin::Change) {
        return iso7816::ChangeReferenceData(p1::kNewOnly, reference);
    }
    return iso7816::ResetRetryCounter(p1::kResetWithNew, reference);
}

}  // namespace

NetKeyPIN::NetKeyPIN(SCardToken& token, PinKind kind, int32_t flags, uint8_t reference, uint8_t nullPinMode, Blob path)
    : SCardPIN(token, kind, flags, reference, std::move(path), NetKeyScheme()), nullPinMode_(nullPinMode) {}

std::unique_ptr<ITokenPIN> NetKeyPIN::Clone() const {
    return tulnew<NetKeyPIN>(*this);
}

// The answer need not come from this PIN's own reference: with mode 1 PIN 0x81 reports the state
// of PIN 0x00, with modes 0 and 2 PIN 0x80 reports that of 0x81.
bool NetKeyPIN::IsInitialized() {
    ISCardAccess& card = token_.GetCardAccess();
    const TransactionGuard transaction(card);
    token_.GetCardOS().SelectApp(GetPath());
    // The global PIN tells it where the card has one, else the first PIN of the application.
    const uint8_t asked = nullPinMode_ == netkey::kMainApplicationNumber ? netkey::kGlobalPin.reference
                                                                         : netkey::kApplicationPins[0].reference;
    const StatusWord status = card.SendAPDU(AskState(asked));
    if (status == sw::ConditionsNotSatisfied) return false;
    if (status == sw::PinBlocked) throw PinLockedException("PIN locked", kNullPinCheck, status);
    // A count of tries left means that a real value has replaced the null PIN.
    if (sw::IsWrongPin(status)) return true;
    throw SmartcardException("check nullpin failed", kNullPinCheck, status);
}

// Opens no transaction itself; NetKeyToken::GetUserPinRetries holds one around the call.
int32_t NetKeyPIN::GetRetryCounter() {
    try {
        token_.GetCardOS().SelectApp(GetPath());
        const StatusWord status = token_.GetCardAccess().SendAPDU(AskState(GetReference()));
        ThrowCardFailure(status, "error verify", "NetKeyPIN::GetRetryCounter");
        return status == sw::PinBlocked ? 0 : sw::TriesLeft(status);
    } catch (const std::exception& error) {
        // An unknown count, which no caller takes for a blocked PIN or for a reason to verify it. A failing card or
        // reader is told: the count is not unknown, only unread.
        if (IsDeviceFailure(error)) throw;
        return -1;
    }
}

void NetKeyPIN::SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) {
    const TransactionGuard transaction(token_.GetCardAccess());
    // Both lengths are checked before anything is sent, so a value of the wrong size costs no try.
    if (!CheckPinLength(authValue)) throw PinLenRangeException("wrong PIN length (verify pin)", kSetValue);
    if (!CheckPinLength(newPin)) throw PinLenRangeException("wrong PIN length (new pin)", kSetValue);

    const bool fromNullPin = authValue == Blob(kPinSize, 0x00);
    // Chosen before the verification, so an unsupported change fails without presenting a PIN. The
    // comparison is by object: a clone of this PIN counts as another PIN.
    const iso7816::Header header = ChangeHeader(GetReference(), fromNullPin, &authPin == this);
    if (!fromNullPin) authPin.VerifyPin(authValue);
    // The authorising PIN may belong to another application, and the command names its target by
    // reference only, so this PIN's application is selected last.
    token_.GetCardOS().SelectApp(GetPath());

    // From the null PIN the data is twelve bytes, old value then new; otherwise just the six new
    // ones.
    const StatusWord status =
        token_.GetCardAccess().SendAPDU(hex2blob(header), fromNullPin ? authValue + newPin : newPin);
    if (status == sw::Ok) return;
    if (status == sw::PinBlocked) throw PinLockedException("PIN locked", kSetValue, status);
    if (status == sw::ReferenceNotFound) throw SmartcardException("pin number not found", kSetValue, status);
    if (sw::IsWrongPin(status)) throw InvalidPinException("wrong PIN", kSetValue, status);
    throw SmartcardException("unknown change PIN error", kSetValue, status);
}

}  // namespace tul
