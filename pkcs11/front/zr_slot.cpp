#include "pkcs11/front/zr_slot.h"

#include "lib/cards/configuration.h"
#include "lib/cards/device_failure.h"
#include "lib/cards/recognition/atr.h"
#include "lib/cards/token/scard_token.h"
#include "lib/core/logger.h"
#include "pkcs11/families/family_table.h"
#include "pkcs11/front/card_description.h"
#include "pkcs11/front/profile_settings.h"
#include "platform/clock.h"

namespace PKCS11 {
namespace {

constexpr int kLoadTries = 3;
constexpr std::chrono::milliseconds kPauseBetweenTries{500};
constexpr CK_VERSION kReaderVersion{0, 1};

/// The application gets only CKR_FUNCTION_FAILED, so the log tells what went wrong: a missing applet image, say.
template <class Work>
void ChangeCard(const Work& work) {
    try {
        work();
    } catch (const tul::Exception& error) {
        throw PKCS11Exception(CKR_FUNCTION_FAILED, error.what(), error.where());
    }
}

}  // namespace

void zrSlot::SlotEventHandler::OnEvent(tul::SlotEvent event) {
    if (event == tul::SlotEvent::ReaderRemoved) ++slot_.readerLosses_;
    slot_.notifyEvent();
}

zrSlot::zrSlot(SlotOwner& owner, const tul::Ref<tul::ISlot>& librarySlot)
    : Slot(owner), librarySlot_(&dynamic_cast<tul::PCSCSlot&>(*librarySlot)) {
    const std::string name = getReaderName();
    CopyBlankPadded(slotInfo_.slotDescription, tul::AsBytes(name));
    CopyBlankPadded(slotInfo_.manufacturerID, tul::AsBytes(name));
    slotInfo_.flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT;
    slotInfo_.hardwareVersion = kReaderVersion;
    slotInfo_.firmwareVersion = kReaderVersion;
    librarySlot_->NotifyEvent(eventHandler_);
}

tul::Blob zrSlot::getCardName() {
    return tul::Blob(tul::GetCardNameByATR(librarySlot_->GetATR()));
}

// The service's own count, not the monitor's events: those may come after a call has already met the new card.
Slot::CardIdentity zrSlot::identifyCard() {
    const platform::ReaderStatus status = librarySlot_->GetStatus();
    if (!status.cardPresent) return std::nullopt;
    return uint64_t{readerLosses_} << 32 | status.cardEvents;
}

std::unique_ptr<Token> zrSlot::loadToken() {
    const CardIdentity card = identifyCard();
    // Clients poll all slots, and a foreign card must not hold them up each time.
    const int tries = card == unrecognisedCard_ ? 1 : kLoadTries;
    for (int attempt = 1;; ++attempt) {
        if (auto token = tryToLoadToken()) return token;
        if (attempt == tries || identifyCard() != card) break;
        platform::Clock::Get().Sleep(kPauseBetweenTries);
    }
    unrecognisedCard_ = card;
    return nullptr;
}

std::unique_ptr<Token> zrSlot::tryToLoadToken() {
    try {
        std::unique_ptr<tul::IToken> libraryToken = librarySlot_->CreateToken();
        auto* card = dynamic_cast<tul::SCardToken*>(libraryToken.get());
        if (!card) return nullptr;
        std::unique_ptr<Token> token = CreateFamilyToken(std::move(libraryToken), [&] { return getCardName(); });
        if (!token->isLoaded()) {
            tul::LogMessage(tul::log_level::Trace, "Token not loaded");
            return nullptr;
        }
        offerPinPad(*token, *card);
        return token;
    } catch (const tul::Exception& error) {
        // A card that failed, or went, may hold a token that it could not show: the caller hears of it, and the next
        // call reads the card again. A pull is CKR_DEVICE_REMOVED once the slot sees the card gone.
        if (tul::IsDeviceFailure(error)) throw PKCS11Exception(CKR_DEVICE_ERROR, error.what(), error.where());
        return nullptr;
    } catch (...) {
        // An error that is not the card's or the reader's: the card is taken for one that no family knows.
        return nullptr;
    }
}

void zrSlot::offerPinPad(Token& token, tul::SCardToken& card) {
    if (!tul::ReadRegistryBool("USE_PINPAD").value_or(false)) return;
    try {
        if (librarySlot_->HasPinPad(card.GetCardAccess().GetCardHandle())) token.setProtectedAuthenticationPath();
    } catch (const std::exception&) {
        // Then the application asks for the PIN.
    }
}

tul::SCardToken* zrSlot::loadedCard() const {
    auto* token = dynamic_cast<TulToken*>(loadedToken());
    return token ? dynamic_cast<tul::SCardToken*>(token->getTulToken()) : nullptr;
}

void zrSlot::forgetCard() {
    dropToken();
    unrecognisedCard_.reset();
}

void zrSlot::initToken(const tul::Blob& pin, const std::string& label) {
    const ProfileRequest request = ConfiguredRequest(pin, label);
    try {
        getToken();
    } catch (const PKCS11Exception& error) {
        if (error.value() == CKR_TOKEN_NOT_RECOGNIZED) return CreateProfile(request);
        // A token that was read but whose information the card failed to give is reset all the same: the reset is
        // what was asked, and fails on a card that still fails.
        if (!loadedToken()) throw;
    }
    try {
        reinitializeToken(request);
    } catch (...) {
        forgetCard();
        throw;
    }
    forgetCard();
}

void zrSlot::reinitializeToken(const ProfileRequest& request) {
    auto* token = dynamic_cast<TulToken*>(loadedToken());
    tul::SCardToken* card = loadedCard();
    if (!card || !token->isPersonalizable()) throw PKCS11Exception(CKR_FUNCTION_NOT_SUPPORTED);
    try {
        ChangeCard([&] { ResetToken(*token, *card, request); });
    } catch (const PKCS11Exception& error) {
        // A layout that no reset fits is refused before anything is sent.
        if (error.value() == CKR_FUNCTION_NOT_SUPPORTED) throw;
        throw PKCS11Exception(CKR_FUNCTION_FAILED, error.what(), error.where());
    }
}

template <class Work>
auto zrSlot::onCard(const Work& work) -> decltype(work()) {
    const CardIdentity card = identifyCard();
    try {
        return work();
    } catch (const tul::Exception& error) {
        if (!tul::IsDeviceFailure(error)) throw;
        throw PKCS11Exception(identifyCard() == card ? CKR_DEVICE_ERROR : CKR_DEVICE_REMOVED, error.what(),
                              error.where());
    }
}

void zrSlot::CreateProfile(const ProfileRequest& request) {
    forgetCard();
    const auto os = onCard([&] { return librarySlot_->CreateCardOS(); });
    const Installer* installer = os ? FindInstaller(*os) : nullptr;
    if (!installer || !installer->install) throw PKCS11Exception(CKR_FUNCTION_NOT_SUPPORTED);
    ChangeCard([&] { installer->install(*os, request); });
}

void zrSlot::EraseProfile(const tul::Blob& pin) {
    forgetCard();
    const auto os = onCard([&] { return librarySlot_->CreateCardOS(); });
    const Installer* installer = os ? FindInstaller(*os) : nullptr;
    if (!installer || !installer->holdsProfile) throw PKCS11Exception(CKR_FUNCTION_NOT_SUPPORTED);
    ChangeCard([&] {
        if (installer->holdsProfile(*os)) os->Erase_Profile(pin);
    });
}

std::string zrSlot::describeCard() {
    return onCard([&] {
        // A card OS takes a probe that the card failed for a card without the profile that it looked for: the log
        // tells it.
        const auto failures = std::make_shared<tul::DeviceFailureLog>();
        std::string description = BuildCardDescriptionXml(librarySlot_->CreateCardOS(failures).get(),
                                                          tokenChanged() ? nullptr : loadedCard());
        failures->Rethrow();
        return description;
    });
}

}  // namespace PKCS11
