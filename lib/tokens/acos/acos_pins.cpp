/*
 * Checks PIN values, fills them to fixed fields and sends them to ACOS cards as VERIFY, change and
 * reset commands. A PinScheme holds the fill byte, command headers and error texts of one PIN
 * class, and the classes differ mainly in that scheme and in how they select the PIN's
 * application. A change is checked before the card is touched; then a transaction holds the
 * selection and the command together. The PIN class for profiles with two applications repeats a
 * change in the second one and has to keep both values equal.
 */
#include "lib/tokens/acos/acos_pins.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/token/scard_token.h"
#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/acos/acos_os.h"
#include "lib/pkcs15/card_files.h"
#include "lib/tokens/acos/acos_edu_profile.h"
#include "lib/tokens/zr/zr_profile.h"

namespace tul {
namespace {

constexpr auto kWrongLength = "wrong PIN length";
constexpr size_t kField = ACOS::kPinFieldBytes;

/// The where-texts of one class.
struct AcosPinNames {
    // Names the place where VerifyPin refuses a wrong length; the two changes report a wrong
    // length under their own texts below.
    std::string_view padding;
    std::string_view change;
    std::string_view setValue;
};

constexpr AcosPinNames kEduNames{"ACOSeduPIN::PaddingPIN", "ACOSeduPIN::ChangePin", "ACOSeduPIN::SetPINValue"};
constexpr AcosPinNames kTrustNames{"AcosTrustPIN::PaddingPIN", "AcosTrustPIN::ChangePin", "AcosTrustPIN::SetPINValue"};

PinScheme AcosScheme(uint8_t fill, const AcosPinNames& names, std::string_view verifyHeader, std::string_view change,
                     std::string_view setValue, PinSelection selection) {
    // A value shorter than the field is filled at its end: with the fill FF, the PIN 31 32 33 34
    // becomes 31 32 33 34 FF FF FF FF. The fill must be the one with which the card's PIN was set,
    // or a right PIN is refused.
    return {.limits = kAcosPinLengths,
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

constexpr AcosPinNames kZrNames{"ACOSPIN::PaddingPIN", "ACOSPIN::ChangePin", "ACOSPIN::SetPINValue"};
constexpr AcosPinNames kZrECNames{"ACOSzrECCPIN::PaddingPIN", "ACOSzrECCPIN::ChangePin", "ACOSzrECCPIN::SetPINValue"};

constexpr std::string_view kSetValueHeader = kAcosSetPinValue;
// CLA, INS and P1; the reference of a PIN follows as P2.
constexpr auto kChangeHeader = "802420";

/// The scheme of a zr profile's PIN, whose limits the profile gives.
PinScheme ZrScheme(const AcosPinNames& names, PinSelection selection) {
    PinScheme scheme = AcosScheme(0xFF, names, "002000", kChangeHeader, kSetValueHeader, selection);
    // Zero drops the fixed field of the shared scheme: these PINs are filled to their own greatest
    // length, which depends on the profile.
    scheme.format.padTo = 0;
    scheme.emptyPinWhere = "zrProfilePIN::CheckPinLength";
    scheme.wrongLengthWhere = names.padding;
    return scheme;
}

// Its PINs are those of the EDU.CARD's DF, which a reset by another program leaves.
const PinScheme kEduScheme =
    AcosScheme(0xFF, kEduNames, "002020", kChangeHeader, kSetValueHeader, PinSelection::FileId);
// The TrustSign card resets a PIN by ISO: P1 00 takes the resetting code and the new value.
const PinScheme kTrustScheme = AcosScheme(0x00, kTrustNames, "002000", "002400", "002c00", PinSelection::FileId);

/// The reference of the PIN whose value authorises a change.
uint8_t ReferenceOf(const ITokenPIN& authPin, std::string_view where) {
    // The cast goes through a pointer so that a PIN of another kind gives null, and with it a
    // SmartcardException, instead of std::bad_cast.
    const auto* pin = dynamic_cast<const SCardPIN*>(&authPin);
    if (pin == nullptr) throw SmartcardException("unlock pin not supported", where);
    return pin->GetReference();
}

void RefuseSOChange(const ITokenPIN& pin, const AcosPinNames& names) {
    // The error carries the setValue text even when ChangePin was called, as RequireChange passes
    // no other text here.
    if (pin.GetKind() == PinKind::SO) throw SmartcardException("SO-PIN cannot be changed", names.setValue);
}

void RequireLength(const ITokenPIN& pin, const Blob& value, std::string_view where) {
    if (!pin.CheckPinLength(value)) throw PinLenRangeException(kWrongLength, where);
}

/// What every change checks first: that it changes no SO PIN, and both values.
void RequireChange(const ITokenPIN& pin, const AcosPinNames& names, const Blob& first, const Blob& second,
                   std::string_view where) {
    // The kind is judged before the lengths, so an SO PIN gives the same error whatever the values
    // are. No command has been sent yet, so a refusal here costs no try on the card.
    RefuseSOChange(pin, names);
    RequireLength(pin, first, where);
    RequireLength(pin, second, where);
}

}  // namespace

// The whole of `set` runs again from its start, so it must be repeatable and has to contain any
// selection that its command depends on.
void SetAgainIfTheCardFails(const std::function<void()>& set) {
    try {
        return set();
    } catch (const SmartcardException& error) {
        // An error that is no card failure, such as a refused PIN, must not be sent again: a
        // second wrong value would cost another try.
        if (!pkcs15::IsCardFailure(error)) throw;
    }
    set();
}

// The path is the two-byte file id of the EDU.CARD directory, the form that PinSelection::FileId
// in kEduScheme goes with.
ACOSeduPIN::ACOSeduPIN(SCardToken& token, PinKind kind, int32_t flags, uint8_t reference)
    : SCardPIN(token, kind, flags, reference, short2blob(ACOSeduProfile::kDirectory), kEduScheme) {}

std::unique_ptr<ITokenPIN> ACOSeduPIN::Clone() const {
    return tulnew<ACOSeduPIN>(*this);
}

void ACOSeduPIN::VerifyPin(const Blob& pin) {
    // Returns before the length check, so an SO value of a wrong length raises no error here.
    if (GetKind() == PinKind::SO) return;
    RequireLength(*this, pin, kEduNames.padding);
    // Held from the selection to the command, so that no other program can make another DF current
    // in between and have the value checked against a PIN there.
    const TransactionGuard transaction(token_.GetCardAccess());
    Select(scheme_.verify);
    Send(scheme_.verify, Field(pin));
}

void ACOSeduPIN::ChangePin(const Blob& oldPin, const Blob& newPin) {
    RequireChange(*this, kEduNames, oldPin, newPin, kEduNames.change);
    SCardPIN::ChangePin(oldPin, newPin);
}

void ACOSeduPIN::SetPINValue(ITokenPIN& /*authPin*/, const Blob& authValue, const Blob& newPin) {
    RequireChange(*this, kEduNames, authValue, newPin, kEduNames.setValue);
    const TransactionGuard transaction(token_.GetCardAccess());
    Select(scheme_.setValue);
    // The card tells the two values apart by position alone, the authorising one first. With
    // 12345678 and the new value 1234 it gets 31 32 33 34 35 36 37 38, then 31 32 33 34 FF FF FF
    // FF.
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
    // Comes before the refusal of an empty value, so a DF that can't be selected is reported
    // first, and an empty value still leaves the PIN's DF current.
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

ACOSPIN::ACOSPIN(zrProfile& profile, PinKind kind, int32_t flags, uint8_t reference, Blob path)
    : zrProfilePIN(profile, kind, flags, reference, std::move(path),
                   ZrScheme(kZrNames, PinSelection::ApplicationOrMasterFile)) {}

std::unique_ptr<ITokenPIN> ACOSPIN::Clone() const {
    return tulnew<ACOSPIN>(*this);
}

void ACOSPIN::VerifyPin(const Blob& pin) {
    if (GetKind() == PinKind::SO) return;
    // A value of a wrong length is refused before the PIN's application is selected.
    if (!pin.empty()) CheckedField(pin, scheme_.verify);
    // An empty value has skipped the check above and is left to the base class.
    SCardPIN::VerifyPin(pin);
}

void ACOSPIN::ChangePin(const Blob& oldPin, const Blob& newPin) {
    RequireChange(*this, kZrNames, oldPin, newPin, kZrNames.change);
    const TransactionGuard transaction(token_.GetCardAccess());
    // The PIN's application; without a path, the current one.
    token_.GetCardOS().SelectApp(GetPath());
    Send(scheme_.change, Field(oldPin) + Field(newPin));
}

void ACOSPIN::SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) {
    RequireChange(*this, kZrNames, authValue, newPin, kZrNames.setValue);
    // Built by hand because P2 comes from authPin and not from this PIN: a reference of 05 gives
    // 80 24 30 05. Taken before the transaction, so that an unsupported authPin is refused before
    // the card is touched.
    const Blob header = hex2blob(kSetValueHeader) + Blob{ReferenceOf(authPin, kZrNames.setValue)};
    const TransactionGuard transaction(token_.GetCardAccess());
    token_.GetCardOS().SelectApp(GetPath());
    RequirePinAccepted(token_.GetCardAccess().SendAPDU(ShortCommand(header, Field(authValue) + Field(newPin))),
                       kChangeStatus, kZrNames.setValue);
}

ACOSzrECCPIN::ACOSzrECCPIN(zrProfile& profile, PinKind kind, int32_t flags, uint8_t reference, Blob path)
    : zrProfilePIN(profile, kind, flags, reference, std::move(path), ZrScheme(kZrECNames, PinSelection::None)) {}

std::unique_ptr<ITokenPIN> ACOSzrECCPIN::Clone() const {
    return tulnew<ACOSzrECCPIN>(*this);
}

void ACOSzrECCPIN::VerifyPin(const Blob& pin) {
    if (GetKind() == PinKind::SO) return;
    if (!pin.empty()) CheckedField(pin, scheme_.verify);
    // Both applications have the PIN, and a reset by another program leaves the one that is current.
    const TransactionGuard transaction(token_.GetCardAccess());
    // The cast holds because the constructor takes a zrProfile as the token.
    const uint8_t current = static_cast<const zrProfile&>(token_).CurrentApplication();
    token_.GetCardOS().SelectApp(hex2blob(ACOS::ZrApplication(current)));
    SCardPIN::VerifyPin(pin);
}

void ACOSzrECCPIN::ChangePin(const Blob& oldPin, const Blob& newPin) {
    constexpr auto kChange = "002400";
    RequireChange(*this, kZrECNames, oldPin, newPin, kZrECNames.change);
    // The undo is the same command with the fields swapped: a change from 1234 to 5678 sends 1234
    // then 5678, and its undo sends 5678 then 1234, since by then 5678 is the value in force.
    SendInBothApplications(hex2blob(kChange) + Blob{GetReference()}, Field(oldPin) + Field(newPin), kZrECNames.change,
                           Field(newPin) + Field(oldPin));
}

void ACOSzrECCPIN::SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) {
    RequireChange(*this, kZrECNames, authValue, newPin, kZrECNames.setValue);
    // No undo is passed, as the user's former value isn't known here. The empty undo is also what
    // makes SendInBothApplications repeat a command that the card failed.
    SendInBothApplications(hex2blob(kSetValueHeader) + Blob{ReferenceOf(authPin, kZrECNames.setValue)},
                           Field(authValue) + Field(newPin), kZrECNames.setValue);
}

void ACOSzrECCPIN::SendInBothApplications(const Blob& header, const Blob& data, std::string_view where,
                                          const Blob& undo) {
    // Each change reports a blocked PIN in the name of the main profile's, but SetPINValue in the first application.
    const auto send = [&](const Blob& fields, std::string_view blockedWhere) {
        // The header is shared by both applications and the undo, so the PIN must have the same
        // reference in each application.
        const StatusWord status = token_.GetCardAccess().SendAPDU(ShortCommand(header, fields));
        RequirePinAccepted(status, kChangeStatus, status == sw::PinBlocked ? blockedWhere : where);
    };
    constexpr auto kBlockedWhere = "ACOSPIN::ChangePin";
    // A change can be undone, and is sent once; a new value that the SO sets is set again where the card fails it.
    const auto once = [&](const std::function<void()>& step) {
        // The retry belongs to SetPINValue alone. A repeated change could meet a card that had
        // already taken the new value, and would then present an old PIN that is wrong.
        if (undo.empty()) return SetAgainIfTheCardFails(step);
        step();
    };
    const TransactionGuard transaction(token_.GetCardAccess());
    // An exception here leaves before the other application is entered, so the undo below deals
    // just with a failure in the second one.
    once([&] { send(data, where == kZrECNames.change ? kBlockedWhere : where); });
    // The PIN belongs to a zr profile, whose applications are the main one, 0, and the EC one, 1.
    auto& profile = static_cast<zrProfile&>(token_);
    if (profile.GetApplicationCount() < 2) return;
    // Read before EnterApplication makes the other one current; the undo needs it to find its way
    // back. From 0 the change goes on to 1, and from 1 to 0.
    const uint8_t first = profile.CurrentApplication();
    where = kZrECNames.change;
    // The lambda holds `where` by reference, so the text assigned above is what it reports from
    // here on, for SetPINValue too. The comparison with the change text for the first command had
    // to come earlier.
    try {
        once([&] {
            // Part of the repeated step, so that a second attempt selects the application again
            // before it sends.
            profile.EnterApplication(first == 0 ? 1 : 0);
            send(data, kBlockedWhere);
        });
    } catch (const Exception&) {
        if (!undo.empty()) {
            try {
                profile.EnterApplication(first);
                send(undo, kBlockedWhere);
            } catch (const Exception&) {
                // A card that has gone keeps them split; the failure that stopped the change is the caller's.
            }
        }
        // Rethrows the failure of the second application: one from the undo has been handled by
        // now and doesn't replace it.
        throw;
    }
}

}  // namespace tul
