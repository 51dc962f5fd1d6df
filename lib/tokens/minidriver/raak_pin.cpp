/*
 * Verifies and changes the PINs of a MiniDriverRaak token, whose commands carry a class byte that
 * the token supplies. Both operations build their header through Header and run in a card
 * transaction; they then either hand the header to the reader's slot, when no PIN is given, or
 * send the PIN data themselves.
 */
#include "lib/tokens/minidriver/raak_pin.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/readers/slot.h"
#include "lib/core/allocation.h"
#include "lib/core/exceptions.h"
#include "lib/tokens/minidriver/raak_token.h"

namespace tul {
namespace {

constexpr auto kVerifyWhere = "SCardPIN::VerifyPin";
constexpr auto kChangeWhere = "SCardPIN::ChangePin";

const PinScheme kScheme{
    .limits = {4, SIZE_MAX},
    .verify = {.header = "ff2000",
               .status = kVerifyStatus,
               .where = kVerifyWhere,
               .selection = PinSelection::None,
               .channel = PinChannel::CardAccess},
    .change = {.header = "ff2400",
               .status = kChangeStatus,
               .where = kChangeWhere,
               .selection = PinSelection::None,
               .channel = PinChannel::CardAccess},
};

// The constructor accepts any SCardToken, so the type is checked here, at each command; `where`
// tells which operation failed.
MiniDriverRaak& RaakOf(SCardToken& token, std::string_view where) {
    auto* raak = dynamic_cast<MiniDriverRaak*>(&token);
    if (!raak) throw SmartcardException("verify pin failure", where);
    return *raak;
}

}  // namespace

MiniDriverRaakPIN::MiniDriverRaakPIN(SCardToken& token, PinKind kind, int32_t flags, uint8_t reference, Blob path)
    : SCardPIN(token, kind, flags, reference, std::move(path), kScheme) {}

std::unique_ptr<ITokenPIN> MiniDriverRaakPIN::Clone() const {
    return tulnew<MiniDriverRaakPIN>(*this);
}

Blob MiniDriverRaakPIN::Header(const PinCommand& command) const {
    Blob header = SCardPIN::Header(command);
    // The class byte is the first of a command header, so the "ff" of the scheme's headers is only
    // a placeholder that never reaches the card.
    header[0] = RaakOf(token_, command.where).GetClassByte();
    return header;
}

void MiniDriverRaakPIN::VerifyPin(const Blob& pin) {
    const PinCommand& command = scheme_.verify;
    ISCardAccess& card = token_.GetCardAccess();
    const TransactionGuard transaction(card);
    const Blob header = Header(command);
    // An empty PIN means that the slot obtains it: it gets the header and the card handle, and
    // nothing is sent from here.
    if (pin.empty()) return card.GetSlot().VerifyPin(header, card.GetCardHandle());
    Send(command, pin);
}

void MiniDriverRaakPIN::ChangePin(const Blob& oldPin, const Blob& newPin) {
    const PinCommand& command = scheme_.change;
    ISCardAccess& card = token_.GetCardAccess();
    const Blob header = Header(command);
    const TransactionGuard transaction(card);
    if (oldPin.empty() && newPin.empty()) return card.GetSlot().ChangePin(header, card.GetCardHandle());
    // An empty value here would change the PIN to nothing, or try nothing against it.
    if (oldPin.empty() || newPin.empty()) throw PinLenRangeException("wrong PIN length", kChangeWhere);
    if (oldPin.size() > UINT8_MAX || newPin.size() > UINT8_MAX) {
        throw PinLenRangeException("wrong PIN length", kChangeWhere);
    }
    // Each PIN follows a single byte with its length, hence the limit of 255 above. An old PIN of
    // 4 bytes and a new one of 6 make 1 + 4 + 1 + 6 = 12 bytes.
    const Blob data =
        Blob{static_cast<uint8_t>(oldPin.size())} + oldPin + Blob{static_cast<uint8_t>(newPin.size())} + newPin;
    Send(command, data);
}

}  // namespace tul
