#pragma once

#include "lib/cards/readers/pcsc_slot.h"
#include "pkcs11/families/installers.h"
#include "pkcs11/objects/slot.h"

namespace PKCS11 {

/// The slot of one PC/SC reader.
class zrSlot final : public Slot {
public:
    /// Takes a PCSCSlot that nobody else watches, and starts its monitor.
    zrSlot(SlotOwner& owner, const tul::Ref<tul::ISlot>& librarySlot);
    ~zrSlot() override { stopEventMonitor(); }

    std::string getReaderName() const { return librarySlot_->GetReaderName(); }

    bool isTokenPresent() override { return librarySlot_->IsTokenPresent(); }
    tul::Blob getCardName() override;
    void stopEventMonitor() override { librarySlot_->StopMonitor(); }

    // These three close the slot's sessions and drop its token, whether they succeed or not.

    /// Resets the card's token, or on a card without one installs the profile of the settings.
    void initToken(const tul::Blob& pin, const std::string& label) override;
    void CreateProfile(const ProfileRequest& request);
    void EraseProfile(const tul::Blob& pin);

    /// It does not load the token. A card that fails while it is described is CKR_DEVICE_ERROR, one that goes
    /// CKR_DEVICE_REMOVED.
    std::string describeCard();

private:
    class SlotEventHandler : public tul::IEventHandler {
    public:
        explicit SlotEventHandler(zrSlot& slot) : slot_(slot) {}
        void OnEvent(tul::SlotEvent event) override;

    private:
        zrSlot& slot_;
    };

    CardIdentity identifyCard() override;
    std::unique_ptr<Token> loadToken() override;
    /// Null where another try may find a token; a failure of the card or reader is thrown at once.
    std::unique_ptr<Token> tryToLoadToken();
    void offerPinPad(Token& token, tul::SCardToken& card);
    /// Runs `work` on the card in the reader. A failure of the card or reader (IsDeviceFailure) is CKR_DEVICE_ERROR,
    /// or CKR_DEVICE_REMOVED where the card has gone meanwhile.
    template <class Work>
    auto onCard(const Work& work) -> decltype(work());

    /// The library's token behind the loaded one, or null.
    tul::SCardToken* loadedCard() const;
    void reinitializeToken(const ProfileRequest& request);
    void forgetCard();

    const tul::Ref<tul::PCSCSlot> librarySlot_;
    SlotEventHandler eventHandler_{*this};
    /// The service counts a reader's cards anew when the reader, or the service itself, comes back.
    std::atomic<uint32_t> readerLosses_ = 0;
    CardIdentity unrecognisedCard_;
};

}  // namespace PKCS11
