#include "lib/cards/pin/scard_pin.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/device_failure.h"
#include "lib/cards/readers/slot.h"
#include "lib/cards/status_words.h"
#include "lib/cards/token/scard_token.h"
#include "lib/core/conversions.h"

namespace tul {
namespace {

constexpr auto kSelectByFileId = iso7816::kSelectFile;
constexpr auto kWrongLength = "wrong PIN length";

}  // namespace

SCardPIN::SCardPIN(SCardToken& token, PinKind kind, int32_t flags, uint8_t reference, Blob path,
                   const PinScheme& scheme)
    : token_(token), scheme_(scheme), kind_(kind), flags_(flags), reference_(reference), path_(std::move(path)) {}

std::unique_ptr<ITokenPIN> SCardPIN::Clone() const {
    return tulnew<SCardPIN>(*this);
}

bool SCardPIN::CheckPinLength(const Blob& pin) const {
    if (!pin.empty()) return scheme_.limits.Contains(pin.size());
    if (scheme_.emptyPin == EmptyPin::Throws) throw PinLenRangeException("no PIN set", scheme_.emptyPinWhere);
    return scheme_.emptyPin == EmptyPin::Passes || scheme_.limits.Contains(0);
}

void SCardPIN::VerifyPin(const Blob& pin) {
    const PinCommand& command = scheme_.verify;
    const TransactionGuard transaction(token_.GetCardAccess());
    Select(command);
    if (pin.empty()) return EnterOnPinPad(command);
    Send(command, CheckedField(pin, command));
}

void SCardPIN::ChangePin(const Blob& oldPin, const Blob& newPin) {
    const PinCommand& command = scheme_.change;
    ISCardAccess& card = token_.GetCardAccess();
    const TransactionGuard transaction(card);

    if (scheme_.changeMethod == PinChangeMethod::SetValue) return SetPINValue(*this, oldPin, newPin);
    if (scheme_.changeMethod == PinChangeMethod::SetValueElseOneCommand && TrySetValue(oldPin, newPin)) return;

    Select(command);
    const bool onPinPad = scheme_.pinPadChange == PinPadChange::EitherEmpty ? oldPin.empty() || newPin.empty()
                                                                            : oldPin.empty() && newPin.empty();
    if (onPinPad) {
        // A value that was typed is held to the lengths all the same, but stays out of the command: the reader puts
        // both values into the fields.
        for (const Blob* pin : {&oldPin, &newPin}) {
            if (!pin->empty()) CheckedField(*pin, command);
        }
        return card.GetSlot().ChangePin(PinPadCommand(command, Field({}) + Field({})), card.GetCardHandle());
    }
    const Blob oldField = CheckedField(oldPin, command);
    Send(command, oldField + CheckedField(newPin, command));
}

bool SCardPIN::TrySetValue(const Blob& oldPin, const Blob& newPin) {
    if (oldPin.empty() || newPin.empty()) return false;
    try {
        SetPINValue(*this, oldPin, newPin);
        return true;
    } catch (const InvalidPinException& error) {
        throw InvalidPinException("wrong PIN entered", scheme_.change.where, error.code());
    } catch (const PinLockedException& error) {
        throw PinLockedException("PIN locked", scheme_.change.where, error.code());
    } catch (const SmartcardException& error) {
        // A card that fails, or has gone, fails the change; only one that refuses the two steps takes the one command.
        if (IsDeviceFailure(error)) throw;
        return false;
    } catch (const Exception&) {
        // A card that takes no change in two steps is given both values in one command.
        return false;
    }
}

void SCardPIN::UnlockPin(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) {
    if (scheme_.unlockNeedsFlag && !(authPin.GetFlags() & pin_flag::Unblocks)) {
        throw SmartcardException("unlock pin not supported", "SCardPIN::UnlockPin");
    }
    SetPINValue(authPin, authValue, newPin);
}

void SCardPIN::SetPINValue(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) {
    const PinCommand& command = scheme_.setValue;
    const TransactionGuard transaction(token_.GetCardAccess());
    authPin.VerifyPin(authValue);
    Select(command);
    if (newPin.empty()) return EnterOnPinPad(command);
    Send(command, CheckedField(newPin, command));
}

void SCardPIN::Select(const PinCommand& command) {
    ISCardOS& os = token_.GetCardOS();
    switch (command.selection) {
        case PinSelection::ApplicationOrMasterFile:
            return path_.empty() ? os.SelectMasterFile() : os.SelectApp(path_);
        case PinSelection::Application:
            return os.SelectApp(path_);
        case PinSelection::DirectoryOfMasterFile:
            os.SelectMasterFile();
            os.SelectFile(SelectType::DF, path_);
            return;
        case PinSelection::FileId: {
            // Whatever the card says of the file, but not a failure of its own: it has not left the DF it was in, whose
            // PIN of the same reference the command would reach.
            ThrowCardFailure(os.GetCardAccess().SendAPDU(hex2blob(kSelectByFileId), path_, 0x00), "error select file",
                             "SCardPIN::Select");
            return;
        }
        case PinSelection::None:
            return;
    }
}

Blob SCardPIN::Field(const Blob& pin) const {
    const PinFormat& format = scheme_.format;
    if (format.encoding == PinFormat::Encoding::Format2Block) return Format2PinBlock(pin);

    if (format.encoding == PinFormat::Encoding::AsTyped) return pin;
    return FilledPin(pin, format.padTo ? format.padTo : scheme_.limits.max, format.fill);
}

Blob SCardPIN::CheckedField(const Blob& pin, const PinCommand& command) const {
    if (CheckPinLength(pin)) return Field(pin);
    throw PinLenRangeException(kWrongLength,
                               scheme_.wrongLengthWhere.empty() ? command.where : scheme_.wrongLengthWhere);
}

Blob SCardPIN::Header(const PinCommand& command) const {
    return hex2blob(command.header) + Blob{reference_};
}

void SCardPIN::Send(const PinCommand& command, const Blob& data) {
    // An Lc that wrapped to 0 would only ask for the PIN's state, which a verified card answers with success.
    if (data.size() > apdu::kMaxData) throw PinLenRangeException(kWrongLength, command.where);

    const Blob apdu = ShortCommand(Header(command), data);
    const StatusWord status =
        command.channel == PinChannel::Token ? token_.SendSecureCmd(apdu) : token_.GetCardAccess().SendAPDU(apdu);
    RequirePinAccepted(status, command.status, command.where);
}

Blob SCardPIN::PinPadCommand(const PinCommand& command, const Blob& emptyFields) const {
    return ShortCommand(Header(command), emptyFields.empty() ? hex2blob(command.pinPadData) : emptyFields);
}

void SCardPIN::EnterOnPinPad(const PinCommand& command) {
    ISCardAccess& card = token_.GetCardAccess();
    card.GetSlot().VerifyPin(PinPadCommand(command, Field({})), card.GetCardHandle());
}

}  // namespace tul
