#include "lib/tokens/starcos/starcos_pins.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/token/scard_token.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/des.h"
#include "lib/os/starcos/starcos20_layout.h"
#include "lib/os/starcos/starcos30_layout.h"
#include "lib/os/starcos/starcos_settings.h"

namespace tul {
namespace {

constexpr size_t kFieldSize = starcos::kPinFieldSize;
// Those of a StarCOS SPK 2.x PIN, and of one whose token tells none. The zr profile's lengths are its own choice,
// which happens to be the same (starcos::kZrPinLengths).
constexpr SizeRange kDefaultLimits{4, kFieldSize};
constexpr auto kUnsupported = "Unsupported function";
constexpr auto kNotLocked = "User PIN is not locked";
constexpr uint8_t kFirstLocalPin = starcos30::kUserPin;
constexpr uint8_t kSecondLocalPin = starcos30::kSOPin;

/// The zero-filled field of the StarCOS SPK 2.x and AET layouts.
PinScheme FilledScheme(SizeRange limits, std::string_view paddingWhere, std::string_view changeHeader,
                       std::string_view changeWhere) {
    PinScheme scheme{.limits = limits,
                     .emptyPinWhere = "zrProfilePIN::CheckPinLength",
                     .format = {.encoding = PinFormat::Encoding::Filled, .fill = 0x00, .padTo = kFieldSize},
                     .wrongLengthWhere = paddingWhere,
                     .changeMethod = PinChangeMethod::OneCommand,
                     .unlockNeedsFlag = false};
    scheme.verify.pinPadData = "0000000000000000";
    scheme.change = {.header = changeHeader,
                     .status = kChangeStatus,
                     .where = changeWhere,
                     .selection = PinSelection::Application,
                     .channel = PinChannel::CardAccess};
    return scheme;
}

/// The PINs of StarCOS SPK 2.x, changed with 80 24.
PinScheme Spk2Scheme() {
    return FilledScheme(kDefaultLimits, "StarCOS20PIN::PaddingPIN", "802420", "StarCOS20PIN::ChangePin");
}

/// The token's limits for a PIN of that kind, where it has any.
SizeRange TokenLimits(SCardToken& token, PinKind kind) {
    try {
        const SizeRange limits = kind == PinKind::User ? token.GetUserPinLengths() : token.GetSOPinLengths();
        if (limits.max != 0) return limits;
    } catch (const Exception&) {
        // Limits that the token has read, held in memory; a token without them takes the card's.
    }
    return kDefaultLimits;
}

/// Sends a command that writes a PIN: 6985 means that the PIN was not blocked, the rest is as for a change.
void SendPinWrite(ISCardAccess& card, const Blob& apdu, std::string_view where) {
    const StatusWord status = card.SendAPDU(apdu);
    if (status == sw::ConditionsNotSatisfied) throw SmartcardException(kNotLocked, where, status);
    RequirePinAccepted(status, kChangeStatus, where);
}

/// CREATE KEY BODY of a PIN key of StarCOS SPK 2.x, with the value in its field.
void WriteKeyBody(ISCardAccess& card, uint8_t reference, const Blob& field, std::string_view where) {
    Blob apdu = hex2blob("80F401000DC20Bff0000");
    apdu[7] = reference;
    SendPinWrite(card, apdu + field, where);
}

/// A change with one empty value would leave a PIN that no one can type, or could not be right.
void RequireBothOrNeither(const Blob& oldPin, const Blob& newPin) {
    if (oldPin.empty() != newPin.empty()) throw PinLenRangeException("no PIN set", "SCardPIN::CheckPinLength");
}

bool IsLocalPin(uint8_t reference) {
    return reference == kFirstLocalPin || reference == kSecondLocalPin;
}

}  // namespace

// StarCOS SPK 2.x

StarCOS20PIN::StarCOS20PIN(SCardToken& token, PinKind kind, int32_t flags, uint8_t reference, Blob path)
    : SCardPIN(token, kind, flags, reference, std::move(path), Spk2Scheme()) {}

std::unique_ptr<ITokenPIN> StarCOS20PIN::Clone() const {
    return tulnew<StarCOS20PIN>(*this);
}

void StarCOS20PIN::SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) {
    constexpr auto kWhere = "StarCOS20PIN::SetPINValue";
    const TransactionGuard transaction(token_.GetCardAccess());
    Select(scheme_.change);
    authPin.VerifyPin(authValue);
    if (newPin.empty()) throw SmartcardException(kUnsupported, kWhere);
    WriteKeyBody(token_.GetCardAccess(), GetReference(), CheckedField(newPin, scheme_.change), kWhere);
}

StarCOS20zrPIN::StarCOS20zrPIN(zrProfile& profile, PinKind kind, int32_t flags, uint8_t reference, Blob path)
    : zrProfilePIN(profile, kind, flags, reference, std::move(path), Spk2Scheme()) {
    if (kind == PinKind::SO) scheme_.limits = starcos::kZrPinLengths;
}

std::unique_ptr<ITokenPIN> StarCOS20zrPIN::Clone() const {
    return tulnew<StarCOS20zrPIN>(*this);
}

void StarCOS20zrPIN::ChangePin(const Blob& oldPin, const Blob& newPin) {
    RequireBothOrNeither(oldPin, newPin);
    SCardPIN::ChangePin(oldPin, newPin);
}

void StarCOS20zrPIN::SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) {
    if (newPin.empty()) throw PinLenRangeException("no PIN set", "SCardPIN::CheckPinLength");
    const TransactionGuard transaction(token_.GetCardAccess());
    Select(scheme_.change);
    authPin.VerifyPin(authValue);
    WriteKeyBody(token_.GetCardAccess(), GetReference(), CheckedField(newPin, scheme_.change),
                 "StarCOS20PIN::SetPINValue");
}

// STARCOS 3.0, AET layout

P15StarCOS30PIN::P15StarCOS30PIN(SCardToken& token, PinKind kind, int32_t flags, uint8_t reference, Blob path)
    : SCardPIN(token, kind, flags, reference, std::move(path),
               FilledScheme(TokenLimits(token, kind), "P15StarCOS30PIN::PaddingPIN", "002400",
                            "P15StarCOS30PIN::ChangePin")) {}

std::unique_ptr<ITokenPIN> P15StarCOS30PIN::Clone() const {
    return tulnew<P15StarCOS30PIN>(*this);
}

void P15StarCOS30PIN::SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) {
    constexpr auto kWhere = "P15StarCOS30PIN::SetPINValue";
    if (newPin.empty()) throw SmartcardException(kUnsupported, kWhere);
    ISCardAccess& card = token_.GetCardAccess();
    const TransactionGuard transaction(card);
    Select(scheme_.change);
    authPin.VerifyPin(authValue);
    const Blob field = CheckedField(newPin, scheme_.change);

    // All tries back in the counter file, then the value in the PIN file: DES of the value under itself.
    const StatusWord status = card.SendAPDU("00DC02F4020303");
    if (!sw::IsSuccess(status)) throw SmartcardException("update record failed", kWhere, status);
    const Blob stored = des::EncryptEcb(field.slice(0, kFieldSize), field.slice(0, kFieldSize));
    SendPinWrite(card, hex2blob("00DC02DC0908") + stored, kWhere);
}

// STARCOS 3.0, our layouts

StarCOS30PIN::StarCOS30PIN(SCardToken& token, PinKind kind, int32_t flags, uint8_t reference, Blob path,
                           SizeRange limits)
    : SCardPIN(token, kind, flags, reference, std::move(path),
               {.limits = limits.max != 0 ? limits : TokenLimits(token, kind),
                .emptyPin = EmptyPin::Passes,
                .format = IsLocalPin(reference)
                              ? PinFormat{.encoding = PinFormat::Encoding::Filled, .fill = 0x00, .padTo = kFieldSize}
                              : PinFormat{.encoding = PinFormat::Encoding::Format2Block},
                .wrongLengthWhere = "SCardPIN::VerifyPin",
                .change = {.header = "002400",
                           .status = kChangeStatus,
                           .where = "P15StarCOS30PIN::ChangePin",
                           .selection = PinSelection::Application,
                           .channel = PinChannel::CardAccess},
                .changeMethod = PinChangeMethod::OneCommand,
                .unlockNeedsFlag = false}) {}

std::unique_ptr<ITokenPIN> StarCOS30PIN::Clone() const {
    return tulnew<StarCOS30PIN>(*this);
}

void StarCOS30PIN::ChangePin(const Blob& oldPin, const Blob& newPin) {
    RequireBothOrNeither(oldPin, newPin);
    if (oldPin.empty() && !IsLocalPin(GetReference())) return;
    SCardPIN::ChangePin(oldPin, newPin);
}

void StarCOS30PIN::SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) {
    if (newPin.empty()) throw SmartcardException(kUnsupported, "P15StarCOS30PIN::SetPINValue");
    ISCardAccess& card = token_.GetCardAccess();
    const TransactionGuard transaction(card);
    Select(scheme_.change);
    authPin.VerifyPin(authValue);
    const Blob block = CheckedField(newPin, scheme_.change);

    const auto* userPin = dynamic_cast<const SCardPIN*>(&token_.GetUserPin());
    if (!userPin) throw SmartcardException("user pin not found", "StarCOS30PIN::SetPINValue");
    Blob apdu = hex2blob(iso7816::ResetRetryCounter(0x00, 0x81));
    apdu[3] = userPin->GetReference();
    const Blob data = starcos::ResettingCode() + block;
    apdu.push_back(static_cast<uint8_t>(data.size()));
    SendPinWrite(card, apdu + data, "StarCOS30PIN::SetPINValue");
}

}  // namespace tul
