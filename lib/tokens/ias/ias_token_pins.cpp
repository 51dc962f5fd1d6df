// IASToken: the PIN commands.

#include "lib/cards/apdu_builder.h"
#include "lib/cards/device_failure.h"
#include "lib/cards/pin/scard_pin.h"
#include "lib/cards/readers/slot.h"
#include "lib/core/conversions.h"
#include "lib/pkcs15/model/fields.h"
#include "lib/tokens/ias/ias_token.h"

namespace tul {
namespace {

// These three lack the last byte of the header, the PIN reference, which Header appends.
constexpr auto kVerify = "002000";
constexpr auto kChange = "002400";
// P1 is 02, so the command carries the new value alone; the right to use it must come from an SO
// PIN verified beforehand.
constexpr auto kResetWithNewValue = "002c02";
constexpr auto kSelectMasterFile = "00a40204023f00";
constexpr auto kSelectRootByName = "00a404040bF0496173456363526F6F74";

constexpr auto kVerifyWhere = "SCardPIN::VerifyPin";

[[noreturn]] void RefuseLength() {
    throw PinLenRangeException("wrong PIN length", kVerifyWhere);
}

Blob Header(std::string_view start, const ITokenPIN& pin) {
    // The cast throws for any other kind of PIN; MakePIN makes only this one.
    return hex2blob(start) + Blob{dynamic_cast<const SCardPIN&>(pin).GetReference()};
}

/// With its Lc even if there are no data, because a PIN pad fills them in.
Blob Command(std::string_view start, const ITokenPIN& pin, const Blob& data) {
    // The check also keeps the length within the single Lc byte. Eight bytes for reference 0x81
    // give 00 20 00 81 08 and then the value.
    if (data.size() > apdu::kMaxData) RefuseLength();
    return Header(start, pin) + Blob{static_cast<uint8_t>(data.size())} + data;
}

void ChangeOnPinPad(ISCardAccess& card, const ITokenPIN& pin) {
    card.GetSlot().ChangePin(Header(kChange, pin), card.GetCardHandle());
}

/// A card that does not take both values in one command is left to the PIN's own way.
void Change(ISCardAccess& card, ITokenPIN& pin, const Blob& oldValue, const Blob& newValue, const PinStatusRules& rules,
            std::string_view where) {
    // Nothing separates the two values, so the card must know by itself where the old one ends.
    // User PINs padded to 8 bytes make 16 bytes of data.
    const StatusWord status = card.SendAPDU(Command(kChange, pin, oldValue + newValue));
    if (!IsPinVerdict(status, rules)) return pin.ChangePin(oldValue, newValue);
    RequirePinAccepted(status, rules, where);
}

}  // namespace

std::unique_ptr<ITokenPIN> IASToken::MakePIN(const Blob& label, const PKCS15PinAttributes& pin, size_t index) {
    // A PIN without a label counts as the user's, whatever its place. With a label, it is the SO
    // PIN if it is not the first or if its label says so.
    const bool isSO = !label.empty() && (index > 0 || NamesSOPin(label));
    if (!isSO) {
        if (!pin.padChar.empty()) padChar_ = pin.padChar.front();
        // The stored length is what the card compares, so it goes before the maximum length. If
        // the object gives neither, the PIN is not padded.
        const Blob& length = pin.storedLength.empty() ? pin.maxLength : pin.storedLength;
        if (!length.empty()) paddedPinLength_ = length.front();
    }
    return std::make_unique<SCardPIN>(*this, isSO ? PinKind::SO : PinKind::User, pin_flag::All,
                                      *ReferenceByte(pin.pinReference), applicationId_);
}

// With pad character FF and length 8, 31 32 33 34 becomes 31 32 33 34 FF FF FF FF. An empty PIN
// becomes eight pad characters, the template that a PIN pad writes the digits into. A longer PIN
// is refused, since the subtraction below would wrap around.
Blob IASToken::Padded(const Blob& userPin) const {
    if (!padChar_ || paddedPinLength_ == 0) return userPin;
    if (userPin.size() > paddedPinLength_) RefuseLength();
    return userPin + Blob(paddedPinLength_ - userPin.size(), *padChar_);
}

void IASToken::VerifyUserPin(const Blob& pin) {
    ISCardAccess& card = GetCardAccess();
    const TransactionGuard transaction(card);
    const Blob value = Padded(pin);
    const ITokenPIN& userPin = GetUserPin();
    SelectPKCS15Application();

    const Blob command = Command(kVerify, userPin, value);
    if (pin.empty()) return card.GetSlot().VerifyPin(command, card.GetCardHandle());
    // The PIN as entered is checked, because after padding all have the same length. On a PIN pad
    // the value is never known here, so that way branches off earlier.
    if (!userPin.CheckPinLength(pin)) RefuseLength();
    RequirePinAccepted(SendSecureCmd(command), {.failure = kVerifyStatus.failure, .unusableMeansLocked = true},
                       kVerifyWhere);
}

void IASToken::ChangeUserPin(const Blob& oldPin, const Blob& newPin) {
    const Guard guard(*this);
    ITokenPIN& userPin = GetUserPin();
    // A wrong old PIN is thus reported by the verification, before any change is sent. This also
    // selects the application for the change.
    VerifyUserPin(oldPin);
    const Blob newValue = Padded(newPin);
    // One empty value is enough to move the whole change to the PIN pad, where a value that was
    // passed in is not used.
    if (oldPin.empty() || newPin.empty()) return ChangeOnPinPad(GetCardAccess(), userPin);
    // Once padded, the card would take a value that VerifyUserPin refuses ever after.
    if (!userPin.CheckPinLength(newPin)) RefuseLength();
    Change(GetCardAccess(), userPin, Padded(oldPin), newValue, {.unusableMeansLocked = true},
           "IASToken::ChangeUserPin");
}

// Both values go unpadded, since the pad character and length are taken from the user PIN's object
// alone.
void IASToken::ChangeSOPin(const Blob& oldPin, const Blob& newPin) {
    const Guard guard(*this);
    ITokenPIN& soPin = GetSOPin();
    soPin.VerifyPin(oldPin);
    if (oldPin.empty() || newPin.empty()) return ChangeOnPinPad(GetCardAccess(), soPin);
    Change(GetCardAccess(), soPin, oldPin, newPin, {}, "IASToken::ChangeSOPin");
}

void IASToken::UnlockUserPin(const Blob& soPin, const Blob& newPin) {
    constexpr auto kWhere = "IASToken::UnlockUserPin";
    const Guard guard(*this);
    ISCardAccess& card = GetCardAccess();
    // Must come before the reset, which carries no proof of its own.
    VerifySOPin(soPin);
    const ITokenPIN& userPin = GetUserPin();
    const Blob command = Command(kResetWithNewValue, userPin, Padded(newPin));
    // The slot's VerifyPin serves here for a different command: it gets the complete reset
    // command, and the reader fills in the new PIN.
    if (newPin.empty()) return card.GetSlot().VerifyPin(command, card.GetCardHandle());
    if (!userPin.CheckPinLength(newPin)) RefuseLength();

    const StatusWord status = card.SendAPDU(command);
    if (sw::IsWrongPin(status)) throw InvalidPinException("Security condition not satisfied", kWhere, status);
    if (status == sw::SecurityNotSatisfied) throw SmartcardException("pin number not found", kWhere, status);
    RequirePinAccepted(status, {.failure = kChangeStatus.failure, .mayNotBeLocked = true}, kWhere);
}

// Returns -1 when the number of tries can't be learned, but throws if the card itself fails. It
// leaves the application to read the PIN's object under the root, so the selection has to be
// restored afterwards.
int32_t IASToken::GetPinRetries(uint8_t reference) {
    constexpr auto kWhere = "IASToken::GetPinRetries";
    const Blob triesLeftTag = hex2blob("9b01");
    ISCardAccess& card = GetCardAccess();
    // A card that fails either selection says nothing of the PIN.
    const auto selects = [&](const auto& command) {
        const StatusWord status = card.SendAPDU(command);
        ThrowCardFailure(status, "error select file", kWhere);
        return sw::IsSuccess(status);
    };
    // The root is selected by name only if selecting it by file identifier did not succeed.
    if (!selects(kSelectMasterFile) && !selects(kSelectRootByName)) return -1;
    const StatusWord status = GetData(ias::Sdo{ias::SdoClass::Pin, reference}.HeaderQuery());
    ThrowCardFailure(status, "error get data", kWhere);
    const Blob header = ReadResponse(status);
    // The key commands count on the application being selected.
    pkcs15::Tolerate([&] { SelectPKCS15Application(); });

    const auto found = std::search(header.begin(), header.end(), triesLeftTag.begin(), triesLeftTag.end());
    // In 9B 01 03 the third byte is the number of tries, here 3. If the tag is missing, found
    // equals the end and the distance is 0; if the header breaks off after the length, it is 2.
    // Both give -1 without reading past the end.
    return header.end() - found > 2 ? found[2] : -1;
}

}  // namespace tul
