// The PIN operations that the PIN objects do not do themselves.

#include "lib/cards/apdu_builder.h"
#include "lib/cards/encoding/card_values.h"
#include "lib/cards/pin/scard_pin.h"
#include "lib/cards/readers/slot.h"
#include "lib/os/java/java_card_os.h"
#include "lib/pkcs15/card_files.h"
#include "lib/tokens/jcop/pkcs15_jcop_token.h"

namespace tul {

void PKCS15JCOPToken::VerifyUserPin(const Blob& pin) {
    constexpr auto kWhere = "SCardPIN::VerifyPin";
    ISCardAccess& card = GetCardAccess();
    const TransactionGuard transaction(card);
    const auto& userPin = dynamic_cast<const SCardPIN&>(GetUserPin());
    SelectPinContext(userPin.GetPath());

    const Blob command = APDUBuilder().MakeVerifyAPDU(userPin.GetReference(), pin);
    if (pin.empty()) return card.GetSlot().VerifyPin(command + Blob{0x00}, card.GetCardHandle());
    if (!userPin.CheckPinLength(pin)) throw PinLenRangeException("wrong PIN length", kWhere);
    RequirePinAccepted(card.SendAPDU(command), kVerifyStatus, kWhere);
}

void PKCS15JCOPToken::SelectPinContext(const Blob& path) {
    try {
        return path.empty() ? os_.SelectMasterFile() : os_.SelectApp(path);
    } catch (const SmartcardException& error) {
        // This is the card manager's answer: the applet is no longer selected.
        if (error.code() != sw::IncorrectP1P2 || !pkcs15Present_) throw;
    }
    applet_.Select();
    os_.SelectMasterFile();
}

int32_t PKCS15JCOPToken::GetUserPinRetries() {
    return GetRetriesOf(GetUserPin());
}

int32_t PKCS15JCOPToken::GetSOPinRetries() {
    return GetRetriesOf(GetSOPin());
}

int32_t PKCS15JCOPToken::GetRetriesOf(const ITokenPIN& pin) {
    const Guard guard(*this);
    const auto* onCard = dynamic_cast<const SCardPIN*>(&pin);
    return onCard ? GetPinRetries(onCard->GetReference()) : -1;
}

int32_t PKCS15JCOPToken::GetPinRetries(uint8_t reference) {
    return os_.GetPinRetryCounter(reference);
}

void PKCS15JCOPToken::SetPinChanged(size_t object) {
    const Guard guard(*this);
    PKCS15PinAttributes* pin = GetPinAttributes(object);
    if (!pin || pin->lastPinChange.empty()) return;

    const Blob before = std::exchange(pin->lastPinChange, GetGeneralizedTimeNow());
    try {
        const Blob content = aODF_.Export();
        const Blob path = GetAODFPath();
        SelectPKCS15Application();
        // A read that ends short of the content could not tell what changes, nor give the old objects back.
        const Blob old = os_.ReadBinaryPart(path, 0, static_cast<int16_t>(content.size()));
        if (old.size() < content.size()) throw SmartcardException("error read binary", "SCardOS::ReadBinary");
        // The time keeps its length, and goes in one command: a card pulled on the way holds the old PIN objects or
        // the new ones. A change of more is written over whole, and a card that fails a piece after the first gets
        // the old objects back.
        if (!WriteChangeInOneCommand(path, old, old.size(), content)) {
            pkcs15::OverwriteOrRestore(old, content, [&](const Blob& bytes) { os_.UpdateBinary(path, bytes, 0); });
        }
    } catch (...) {
        pin->lastPinChange = before;
        throw;
    }
}

bool PKCS15JCOPToken::MustChangePin(size_t object) {
    const Lock lock(lock_);
    const PKCS15PinAttributes* pin = GetPinAttributes(object);
    return pin && AsText(pin->lastPinChange) == TokenInfoRecord::kMustChange;
}

}  // namespace tul
