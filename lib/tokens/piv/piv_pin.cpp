/*
 * Verifies and changes a PIV PIN, and sets a new one with the PUK. SchemeOf fixes the limits, the
 * filling and the status handling, and the methods take their commands from that scheme. They
 * check the values before they open a transaction, so a refused value costs no try on the card.
 */
#include "lib/tokens/piv/piv_pin.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/readers/slot.h"
#include "lib/tokens/piv/piv_token.h"

namespace tul {
namespace {

PinScheme SchemeOf(PinKind kind) {
    PinScheme scheme{.limits = {1, piv::kLongestPin}, .emptyPin = EmptyPin::Passes};
    // A PIN of the six bytes 31 32 33 34 35 36 goes out as 31 32 33 34 35 36 FF FF.
    scheme.format = {.encoding = PinFormat::Encoding::Filled, .fill = 0xFF};
    scheme.verify.selection = PinSelection::None;
    // The PUK's scheme has limits and a format, but no setValue command and no status rules from
    // here.
    if (kind == PinKind::SO) return scheme;

    scheme.verify.status = scheme.change.status = kVerifyStatus;
    scheme.verify.where = "PIVToken::VerifyUserPin";
    scheme.change.where = "PIVToken::ChangeUserPin";
    scheme.setValue = {.header = "002c00",
                       .status = {.failure = kChangeStatus.failure, .mayNotBeLocked = true},
                       .where = "PIVToken::UnlockUserPin"};
    return scheme;
}

}  // namespace

// piv_ is the same token by its own type, for SelectApp. Clones copy the reference, so the token
// must outlive them too.
PIVPin::PIVPin(PIVToken& token, PinKind kind)
    : SCardPIN(token, kind, kind == PinKind::SO ? pin_flag::Unblocks : pin_flag::SignAndDecrypt,
               kind == PinKind::SO ? piv::reference::Puk : piv::reference::Pin, {}, SchemeOf(kind)),
      piv_(token) {}

std::unique_ptr<ITokenPIN> PIVPin::Clone() const {
    return tulnew<PIVPin>(*this);
}

void PIVPin::VerifyPin(const Blob& pin) {
    // Called for its check alone; the result is dropped, and the base class gets the plain PIN.
    CheckedField(pin, scheme_.verify);
    const TransactionGuard transaction(token_.GetCardAccess());
    piv_.SelectApp();
    SCardPIN::VerifyPin(pin);
}

void PIVPin::ChangePin(const Blob& oldPin, const Blob& newPin) {
    const PinCommand& command = scheme_.change;
    const Blob fields = CheckedField(oldPin, command) + CheckedField(newPin, command);

    ISCardAccess& card = token_.GetCardAccess();
    const TransactionGuard transaction(card);
    // One empty value is enough to go to the PIN pad. The slot gets only the command and the card
    // handle, not the scheme's status rules.
    if (!oldPin.empty() && !newPin.empty()) return Send(command, fields);
    card.GetSlot().ChangePin(ShortCommand(Header(command), fields), card.GetCardHandle());
}

void PIVPin::SetPINValue(ITokenPIN& /*authPin*/, const Blob& puk, const Blob& newPin) {
    const PinCommand& command = scheme_.setValue;
    // The PIN pad would put its entry in place of the PUK, and so use up one of the PUK's tries.
    if (puk.empty() || newPin.empty()) throw PinLenRangeException("wrong PIN length", command.where);
    // The order matters: the card reads the PUK from the first 8 bytes and the new PIN from the
    // next 8.
    const Blob fields = CheckedField(puk, command) + CheckedField(newPin, command);

    const TransactionGuard transaction(token_.GetCardAccess());
    piv_.SelectApp();
    Send(command, fields);
}

}  // namespace tul
