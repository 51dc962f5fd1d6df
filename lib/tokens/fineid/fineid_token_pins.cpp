// FinEIDToken: its two user PINs and the security officer's.

#include "lib/cards/pin/scard_pin.h"
#include "lib/core/conversions.h"
#include "lib/tokens/fineid/fineid_token.h"

namespace tul {
namespace {

constexpr uint8_t kLocalReference = 0x80;
constexpr size_t kPin1Object = 0;
constexpr size_t kUnblockingPinObject = 2;

PinScheme UserPinScheme() {
    // Shorter PINs are filled with zero bytes up to kPinSize before they go to the card.
    PinScheme scheme{.limits = {0, fineid::kPinSize},
                     .format = {.encoding = PinFormat::Encoding::Filled, .fill = 0x00, .padTo = fineid::kPinSize}};
    scheme.verify.status = kVerifyStatus;
    scheme.verify.channel = PinChannel::CardAccess;
    return scheme;
}

PinScheme SignaturePinScheme() {
    PinScheme scheme = UserPinScheme();
    scheme.changeMethod = PinChangeMethod::OneCommand;
    // Each of the three commands selects the PIN's directory for itself, so none depends on what
    // was selected before.
    for (PinCommand* command : {&scheme.verify, &scheme.change, &scheme.setValue}) {
        command->selection = PinSelection::DirectoryOfMasterFile;
        command->channel = PinChannel::CardAccess;
    }
    return scheme;
}

/// Before any command, so that a new value that can't be set does not cost a try of the old one.
void RequireFits(const Blob& pin) {
    if (pin.size() > fineid::kPinSize) throw PinLenRangeException("wrong PIN length", "SCardPIN::VerifyPin");
}

void Change(ITokenPIN& pin, const Blob& oldPin, const Blob& newPin) {
    RequireFits(newPin);
    RequireFits(oldPin);
    // If either value is empty both are dropped, so ChangePin gets two values or none.
    if (oldPin.empty() || newPin.empty()) return pin.ChangePin({}, {});
    pin.ChangePin(oldPin, newPin);
}

}  // namespace

std::unique_ptr<ITokenPIN> FinEIDToken::MakePIN(const Blob& label, const PKCS15PinAttributes& pin, size_t index) {
    // A PIN object without attributes ends the list.
    const auto objects = aODF_.GetObjects();
    // Only the objects before index count, so an object without attributes affects the PINs after
    // it.
    for (const auto& earlier : std::span(objects).first(index)) {
        if (earlier->authType == PKCS15AuthenticationObject::Type::PIN && !earlier->GetPinAttributes()) return nullptr;
    }

    // References with and without the local bit come out alike: 0x01 and 0x81 both give 0x81, and
    // this is the form compared with kSignaturePin.
    const uint8_t reference = *ReferenceByte(pin.pinReference) | kLocalReference;
    if (AsText(label) == "SO-PIN") return std::make_unique<SCardPIN>(*this, PinKind::SO, pin_flag::All, reference);
    // The signature PIN gets its directory here, which its scheme selects before a command.
    const bool signs = reference == fineid::kSignaturePin;
    return std::make_unique<SCardPIN>(*this, PinKind::User, pin_flag::All, reference,
                                      signs ? short2blob(fineid::kSignatureDirectory) : Blob(),
                                      signs ? SignaturePinScheme() : UserPinScheme());
}

ITokenPIN& FinEIDToken::GetSignaturePin() {
    const Lock lock(lock_);
    for (const auto& pin : pins_) {
        // Reference and kind must both fit. A PIN that is not an SCardPIN would throw
        // std::bad_cast.
        const bool hasReference = dynamic_cast<const SCardPIN&>(*pin).GetReference() == fineid::kSignaturePin;
        if (hasReference && Serves(pin->GetKind(), PinKind::User)) return *pin;
    }
    throw SmartcardException("user pin not found", "SCardToken::GetUserPin");
}

void FinEIDToken::VerifyUserPin(const Blob& pin) {
    // An overlong PIN is refused before the card sees it.
    RequireFits(pin);
    GetUserPin().VerifyPin(pin);
}

void FinEIDToken::VerifySignaturePin(const Blob& pin) {
    RequireFits(pin);
    GetSignaturePin().VerifyPin(pin);
}

void FinEIDToken::ChangeUserPin(const Blob& oldPin, const Blob& newPin) {
    Change(GetUserPin(), oldPin, newPin);
}

void FinEIDToken::ChangeSignaturePin(const Blob& oldPin, const Blob& newPin) {
    Change(GetSignaturePin(), oldPin, newPin);
}

void FinEIDToken::SetPinValue82(const Blob& soPin, const Blob& newPin) {
    PKCS15JCOPToken::SetPinValue82(soPin, newPin, fineid::kSignatureDirectory);
}

void FinEIDToken::UnlockUserPin(const Blob& soPin, const Blob& newPin) {
    // Only the new PIN is measured here; soPin goes to the base class as given.
    RequireFits(newPin);
    PKCS15JCOPToken::UnlockUserPin(soPin, newPin);
}

SizeRange FinEIDToken::GetUserPinLengths() {
    const PKCS15PinAttributes* pin = GetPinAttributes(kPin1Object);
    if (!pin) return {};
    // The maximum is the stored length, not the one GetPinLengths tells, and is 0 when the entry
    // has none.
    return {GetPinLengths(kPin1Object).min, pin->storedLength.empty() ? size_t{0} : pin->storedLength.front()};
}

SizeRange FinEIDToken::GetSOPinLengths() {
    constexpr size_t kUsualMaximum = 10;
    SizeRange lengths = GetPinLengths(kUnblockingPinObject);
    // A maximum of 0 becomes 10 when the PIN has attributes; without them the lengths stay as
    // GetPinLengths gave them.
    if (GetPinAttributes(kUnblockingPinObject) && lengths.max == 0) lengths.max = kUsualMaximum;
    return lengths;
}

}  // namespace tul
