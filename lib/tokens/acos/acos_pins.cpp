#include "lib/tokens/acos/acos_pins.h"

#include "lib/cards/token/scard_token.h"
#include "lib/core/allocation.h"
#include "lib/core/exceptions.h"

namespace tul {
namespace {

constexpr auto kWrongLength = "wrong PIN length";
constexpr size_t kField = 8;

/// The where-texts of one class.
struct AcosPinNames {
    std::string_view padding;
    std::string_view change;
    std::string_view setValue;
};

constexpr AcosPinNames kEduNames{"ACOSeduPIN::PaddingPIN", "ACOSeduPIN::ChangePin", "ACOSeduPIN::SetPINValue"};
constexpr AcosPinNames kTrustNames{"AcosTrustPIN::PaddingPIN", "AcosTrustPIN::ChangePin", "AcosTrustPIN::SetPINValue"};

PinScheme AcosScheme(uint8_t fill, const AcosPinNames& names, std::string_view verifyHeader, std::string_view change,
                     std::string_view setValue, PinSelection selection) {
    return {.limits = {4, kField},
            .format = {.encoding = PinFormat::Encoding::Filled, .fill = fill, .padTo = kField},
            .verify = {.header = verifyHeader,
                       .status = kVerifyStatus,
                       .where = "SCardPIN::VerifyPin",
                       .selection = selection,
                       .channel = PinChannel::CardAccess},
            .change = {.header = change,
                       .status = kChangeStatus,
                       .where = names.change,
                       .selection = selection,
                       .channel = PinChannel::CardAccess},
            .setValue = {.header = setValue,
                         .status = kChangeStatus,
                         .where = names.setValue,
                         .selection = selection,
                         .channel = PinChannel::CardAccess},
            .changeMethod = PinChangeMethod::OneCommand,
            .unlockNeedsFlag = false};
}

const PinScheme kEduScheme = AcosScheme(0xFF, kEduNames, "002020", "802420", "802430", PinSelection::None);
// The TrustSign card resets a PIN by ISO: P1 00 takes the resetting code and the new value.
const PinScheme kTrustScheme = AcosScheme(0x00, kTrustNames, "002000", "002400", "002c00", PinSelection::FileId);

void RefuseSOChange(const ITokenPIN& pin, const AcosPinNames& names) {
    if (pin.GetKind() == PinKind::SO) throw SmartcardException("SO-PIN cannot be changed", names.setValue);
}

void RequireLength(const ITokenPIN& pin, const Blob& value, std::string_view where) {
    if (!pin.CheckPinLength(value)) throw PinLenRangeException(kWrongLength, where);
}

/// What every change checks first: that it changes no SO PIN, and both values.
void RequireChange(const ITokenPIN& pin, const AcosPinNames& names, const Blob& first, const Blob& second,
                   std::string_view where) {
    RefuseSOChange(pin, names);
    RequireLength(pin, first, where);
    RequireLength(pin, second, where);
}

}  // namespace

ACOSeduPIN::ACOSeduPIN(SCardToken& token, PinKind kind, int32_t flags, uint8_t reference)
    : SCardPIN(token, kind, flags, reference, {}, kEduScheme) {}

std::unique_ptr<ITokenPIN> ACOSeduPIN::Clone() const {
    return tulnew<ACOSeduPIN>(*this);
}

void ACOSeduPIN::VerifyPin(const Blob& pin) {
    if (GetKind() == PinKind::SO) return;
    RequireLength(*this, pin, kEduNames.padding);
    const TransactionGuard transaction(token_.GetCardAccess());
    Send(scheme_.verify, Field(pin));
}

void ACOSeduPIN::ChangePin(const Blob& oldPin, const Blob& newPin) {
    RequireChange(*this, kEduNames, oldPin, newPin, kEduNames.change);
    SCardPIN::ChangePin(oldPin, newPin);
}

void ACOSeduPIN::SetPINValue(ITokenPIN& /*authPin*/, const Blob& authValue, const Blob& newPin) {
    RequireChange(*this, kEduNames, authValue, newPin, kEduNames.setValue);
    const TransactionGuard transaction(token_.GetCardAccess());
    Send(scheme_.setValue, Field(authValue) + Field(newPin));
}

AcosTrustPIN::AcosTrustPIN(SCardToken& token, PinKind kind, int32_t flags, uint8_t reference, Blob path)
    : SCardPIN(token, kind, flags, reference, std::move(path), kTrustScheme) {}

std::unique_ptr<ITokenPIN> AcosTrustPIN::Clone() const {
    return tulnew<AcosTrustPIN>(*this);
}

void AcosTrustPIN::VerifyPin(const Blob& pin) {
    if (GetKind() == PinKind::SO) return;
    if (!pin.empty()) RequireLength(*this, pin, kTrustNames.padding);
    const TransactionGuard transaction(token_.GetCardAccess());
    Select(scheme_.verify);
    if (pin.empty()) throw SmartcardException("function not supported", "AcosTrustPIN::VerifyPin");
    Send(scheme_.verify, Field(pin));
}

void AcosTrustPIN::ChangePin(const Blob& oldPin, const Blob& newPin) {
    RequireChange(*this, kTrustNames, oldPin, newPin, kTrustNames.change);
    SCardPIN::ChangePin(oldPin, newPin);
}

void AcosTrustPIN::SetPINValue(ITokenPIN& /*authPin*/, const Blob& authValue, const Blob& newPin) {
    RequireChange(*this, kTrustNames, authValue, newPin, kTrustNames.setValue);
    const TransactionGuard transaction(token_.GetCardAccess());
    Select(scheme_.setValue);
    Send(scheme_.setValue, Field(authValue) + Field(newPin));
}

}  // namespace tul
