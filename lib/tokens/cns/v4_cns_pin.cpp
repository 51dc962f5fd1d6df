/*
 * Narrows the generic card PIN to this layout: the scheme takes its limits from the layout, and
 * each operation checks lengths before it hands over to the base class.
 */
#include "lib/tokens/cns/v4_cns_pin.h"

#include "lib/core/allocation.h"

namespace tul {
namespace {

constexpr auto kWrongLengthWhere = "V4CNSPIN::VerifyPin";

PinScheme CnsScheme(SizeRange limits) {
    PinScheme scheme{.limits = limits,
                     .emptyPinWhere = "V4CNSPIN::CheckPinLength",
                     .format = {.encoding = PinFormat::Encoding::Filled, .fill = cns_pins::kFill},
                     .wrongLengthWhere = kWrongLengthWhere};
    // To VERIFY, 6984 is no more than a refusal.
    scheme.verify.status.unusableMeansLocked = false;
    return scheme;
}

}  // namespace

V4CNSPIN::V4CNSPIN(SCardToken& token, PinKind kind, int32_t flags, const CNSPin& pin, Blob path)
    : SCardPIN(token, kind, flags, pin.reference, std::move(path), CnsScheme(pin.limits)) {}

std::unique_ptr<ITokenPIN> V4CNSPIN::Clone() const {
    return tulnew<V4CNSPIN>(*this);
}

void V4CNSPIN::RequireLength(const Blob& pin, const char* error) const {
    if (!CheckPinLength(pin)) throw PinLenRangeException(error, kWrongLengthWhere);
}

void V4CNSPIN::VerifyPin(const Blob& pin) {
    if (!pin.empty()) RequireLength(pin, "wrong PIN length");
    // The base class gets the value as given here, while a change or a new value goes through
    // Field first.
    SCardPIN::VerifyPin(pin);
}

void V4CNSPIN::ChangePin(const Blob& oldPin, const Blob& newPin) {
    // Both lengths are checked before the base call, so a bad new value is refused without an
    // attempt on the old one.
    RequireLength(oldPin, "wrong old PIN length");
    RequireLength(newPin, "wrong new PIN length");
    SCardPIN::ChangePin(Field(oldPin), Field(newPin));
}

void V4CNSPIN::SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) {
    // Only the new value is measured; authValue belongs to authPin, whose limits may differ.
    RequireLength(newPin, "wrong new PIN length");
    SCardPIN::SetPINValue(authPin, authValue, Field(newPin));
}

}  // namespace tul
