/*
 * Serves the keys, certificates and PINs in the token's lists, and passes the login and PIN calls
 * on to the matching ITokenPIN. List access holds the token's lock alone, while steps that belong
 * together on the card hold a Guard, which adds a transaction. Indexed access asks the virtual
 * count first, because a family may fill the list only then. The user and SO PIN calls go through
 * GetUserPin and GetSOPin, so a family that overrides those redirects verifying, changing and
 * unlocking together.
 */
#include "lib/cards/token/scard_token.h"

#include <algorithm>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/pin/scard_pin.h"
#include "lib/cards/readers/slot.h"
#include "lib/cards/token/token_key.h"

namespace tul {
namespace {

/// A family's count may fill the list, so it is asked first; it may also claim more than the list holds.
template <class T>
T& Element(std::vector<T>& list, size_t index, size_t count, const char* where) {
    // With a count of 3 but two entries in the list, the limit is 2, so index 2 throws instead of
    // reading past the end.
    if (index >= std::min(count, list.size())) throw OutOfRangeException("wrong parameter", where);
    return list[index];
}

}  // namespace

TokenState SCardToken::GetTokenState() {
    return GetTokenKeyCount() == 0 ? TokenState::NoKeys : TokenState::HasKeys;
}

Blob SCardToken::GetSerialNumber() {
    const Guard guard(*this);
    return cardOS_.GetSerialNumber();
}

Blob SCardToken::GetRandom(size_t size) {
    const Guard guard(*this);
    return cardOS_.GetRandom(size);
}

size_t SCardToken::GetTokenKeyCount() {
    const Lock lock(lock_);
    return keys_.size();
}

IKey& SCardToken::GetTokenKey(size_t index) {
    const Lock lock(lock_);
    // Element takes keys_ by reference and looks at its size only in its body, after the count has
    // run, so keys that an overriding count adds are found.
    return *Element(keys_, index, GetTokenKeyCount(), "SCardToken::GetTokenKey");
}

size_t SCardToken::GetCertificateCount() {
    const Lock lock(lock_);
    return certificates_.size();
}

size_t SCardToken::CountCertificatesOnce(const std::function<void()>& read) {
    const Lock lock(lock_);
    // The lock is held from this test until the read is done, so two threads cannot both fill the
    // list.
    if (certificatesRead_) return certificates_.size();
    try {
        read();
    } catch (...) {
        // Those read before the failure stay, and are not read a second time.
        certificatesRead_ = !certificates_.empty();
        throw;
    }
    certificatesRead_ = true;
    return certificates_.size();
}

CertificateEntry SCardToken::GetCertificate(size_t index) {
    const Lock lock(lock_);
    // The entry is returned by value, so the caller's copy survives RereadCertificates.
    return Element(certificates_, index, GetCertificateCount(), "SCardToken::GetCertificate");
}

size_t SCardToken::GetPINCount() {
    const Lock lock(lock_);
    return pins_.size();
}

ITokenPIN& SCardToken::GetPIN(size_t index) {
    const Lock lock(lock_);
    return *Element(pins_, index, GetPINCount(), "SCardToken::GetPIN");
}

void SCardToken::AddTokenKey(std::unique_ptr<IKey> key) {
    const Lock lock(lock_);
    keys_.push_back(std::move(key));
}

std::unique_ptr<IKey> SCardToken::GetKeyByCertificate(const Blob& certificate) {
    const Lock lock(lock_);
    for (const auto& key : keys_) {
        const auto* tokenKey = dynamic_cast<const TokenKey*>(key.get());
        if (!tokenKey) break;
        if (tokenKey->GetCertificate() == certificate) return tokenKey->Clone();
    }
    return nullptr;
}

std::unique_ptr<IKey> SCardToken::WriteKey(const IKey& /*key*/) {
    throw SmartcardException("function not supported.", "SCardToken::WriteKey");
}

void SCardToken::WriteCertificate(const Blob& /*certificate*/, const IKey* /*key*/) {
    throw SmartcardException("function not supported.", "SCardToken::WriteCertificate");
}

void SCardToken::ResetSecurityState() {
    const Guard guard(*this);
    GetCardAccess().ResetCard();
    cardOS_.SelectMasterFile();
}

ITokenPIN* SCardToken::FindPin(PinKind role) {
    const Lock lock(lock_);
    for (const auto& pin : pins_) {
        // Where several PINs serve the role, their order in pins_ decides.
        if (Serves(pin->GetKind(), role)) return pin.get();
    }
    return nullptr;
}

ITokenPIN& SCardToken::GetUserPin() {
    if (ITokenPIN* pin = FindPin(PinKind::User)) return *pin;
    throw SmartcardException("user pin not found", "SCardToken::GetUserPin");
}

ITokenPIN& SCardToken::GetSOPin() {
    if (ITokenPIN* pin = FindPin(PinKind::SO)) return *pin;
    throw SmartcardException("so pin not found", "SCardToken::GetSOPin");
}

void SCardToken::VerifyUserPin(const Blob& pin) {
    GetUserPin().VerifyPin(pin);
}

void SCardToken::ChangeUserPin(const Blob& oldPin, const Blob& newPin) {
    GetUserPin().ChangePin(oldPin, newPin);
}

void SCardToken::ChangeLoginPins(const Blob& oldPin, const Blob& newPin) {
    const Guard guard(*this);
    // The whole list is built before the first change, so a key whose GetPIN throws leaves every
    // value as it was.
    std::vector<ITokenPIN*> pins{&GetUserPin()};
    for (const auto& key : keys_) {
        auto* tokenKey = dynamic_cast<ITokenKey*>(key.get());
        if (!tokenKey) continue;
        ITokenPIN* pin = &tokenKey->GetPIN();
        // A PIN goes in once, compared by address: if it were listed twice, the second change
        // would present oldPin to a PIN that already holds newPin. Two keys under the user PIN and
        // a third under another PIN give a list of two.
        if (std::find(pins.begin(), pins.end(), pin) == pins.end()) pins.push_back(pin);
    }
    ChangeEachInTurn(pins, oldPin, newPin);
}

void SCardToken::UnlockUserPin(const Blob& soPin, const Blob& newPin) {
    GetUserPin().UnlockPin(GetSOPin(), soPin, newPin);
}

void SCardToken::VerifySOPin(const Blob& pin) {
    GetSOPin().VerifyPin(pin);
}

void SCardToken::ChangeSOPin(const Blob& oldPin, const Blob& newPin) {
    GetSOPin().ChangePin(oldPin, newPin);
}

void SCardToken::SetPinValue82(const Blob& soPin, const Blob& newPin, uint16_t directory) {
    constexpr uint8_t kReference = 0x82;
    constexpr uint8_t kNewValueOnly = 0x01;
    constexpr size_t kFieldSize = 8;

    if (newPin.size() > kFieldSize) throw PinLenRangeException("wrong PIN length", "SCardPIN::VerifyPin");
    const Guard guard(*this);
    const bool hasPin = std::any_of(pins_.begin(), pins_.end(), [](const auto& pin) {
        const auto* onCard = dynamic_cast<const SCardPIN*>(pin.get());
        return onCard && Serves(onCard->GetKind(), PinKind::User) && onCard->GetReference() == kReference;
    });
    if (!hasPin) throw SmartcardException("user pin not found", "SCardToken::GetUserPin");

    VerifySOPin(soPin);
    // The directory is looked for from the MF, whatever was selected before. Both selections come
    // right before the command, which names the PIN by its reference only and so depends on the
    // current DF.
    cardOS_.SelectMasterFile();
    cardOS_.SelectFile(SelectType::DF, directory);

    Blob field = newPin;
    // The field has a fixed length: a PIN of 6 bytes is extended by two. The length check above
    // keeps this from cutting a longer one short.
    field.resize(kFieldSize);
    const Blob command = APDUBuilder().MakeChangePinAPDU(kNewValueOnly, kReference, field);
    ISCardAccess& card = GetCardAccess();
    // For PIN pad entry the command goes to the slot as a template with no PIN in it. That call
    // hands back no status word, so the check below applies to the direct command alone.
    if (newPin.empty()) return card.GetSlot().VerifyPin(command, card.GetCardHandle());
    RequirePinAccepted(card.SendAPDU(command), kChangeStatus, "SCardPIN::SetPINValue");
}

StatusWord SCardToken::SendSecureCmd(const Blob& apdu) {
    return GetCardAccess().SendAPDU(apdu);
}

StatusWord SCardToken::SendAPDU(const Blob& header, const Blob& data) {
    // Going through the virtual SendSecureCmd means that a family overriding it gets its channel
    // for these commands too.
    return SendSecureCmd(ShortCommand(header, data));
}

void ChangeEachInTurn(std::span<ITokenPIN* const> pins, const Blob& oldPin, const Blob& newPin) {
    for (size_t changing = 0; changing < pins.size(); ++changing) {
        try {
            pins[changing]->ChangePin(oldPin, newPin);
        } catch (const Exception&) {
            // Covers the PINs before the one that failed: if the third of three refuses,
            // `changing` is 2 and the first two are set back, with newPin now presented as the old
            // value.
            for (ITokenPIN* changed : pins.first(changing)) {
                try {
                    changed->ChangePin(newPin, oldPin);
                } catch (const Exception&) {
                    // A card that has gone keeps them split; the failure that stopped the change is the caller's.
                }
            }
            throw;
        }
    }
}

}  // namespace tul
