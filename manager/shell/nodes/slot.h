#pragma once

#include "lib/cards/os/card_os.h"
#include "lib/cards/readers/slot.h"
#include "manager/shell/token.h"
#include "manager/shell/tree/event_queue.h"

namespace manager {

class CSPInfo;
class Pkcs11Info;
struct Families;

/// A reader. It owns the token of its card while that is open, and posts an event when a card comes or goes.
class tzSlot : public tzObject, private tul::IEventHandler {
public:
    tzSlot(const tul::ISlot& slot, const Families& families, EventQueue& events);
    ~tzSlot() override;

    std::string GetLabel() override;
    Image GetImage() override;
    /// Three rows about the card, and then the token's.
    std::vector<Param> GetParams() override;
    Menu GetPopupMenu() const override;
    bool IsCommandEnabled(Command command) override;
    tzToken* GetToken() const override { return token_.get(); }

    std::string GetReaderName() const { return slot_->GetReaderName(); }
    bool IsTokenPresent() { return slot_->IsTokenPresent(); }
    /// Empty without a card.
    Blob GetATR() { return slot_->GetATR(); }
    /// Whether the library's slot is set up to take PINs on the reader.
    bool HasSlotParameter804() const { return hasPinPadParameter_; }

    /// Null without a card, and for an unknown one.
    std::unique_ptr<tul::ISCardOS> CreateCardOS() { return slot_->CreateCardOS(); }
    /// The profile that the card's operating system finds; none without a card or for an unknown one. A failure of the
    /// card or the reader while it is asked is thrown: such a card may hold any profile.
    std::optional<tul::TokenProfileType> ReadTokenProfileType() { return slot_->ReadTokenProfileType(); }
    /// Null also if the card's operating system is another.
    template <class OS>
    std::unique_ptr<OS> CreateCardOSAs() {
        std::unique_ptr<tul::ISCardOS> cardOS = CreateCardOS();
        if (!dynamic_cast<OS*>(cardOS.get())) return nullptr;
        return std::unique_ptr<OS>(dynamic_cast<OS*>(cardOS.release()));
    }

    /// No token may be open. A card that holds no known token, such as a blank one, gives true and no token.
    bool OpenToken();
    /// Deletes the token with all its nodes. Take them out of the tree first.
    void CloseToken();

    /// The CryptoAPI provider for the card; empty if it has none.
    std::string GetCspName();
    std::unique_ptr<CSPInfo> GetCspInfo();
    std::unique_ptr<Pkcs11Info> GetPkcs11Info();

private:
    void OnEvent(tul::SlotEvent event) override;
    /// Whether the card has no profile that its card OS knows. A card that fails while it is asked throws.
    bool IsBlankCard();

    const Families& families_;
    EventQueue& events_;
    const tul::Ref<tul::ISlot> slot_;
    const bool hasPinPadParameter_;
    std::unique_ptr<tzToken> token_;
    std::string cspName_;
};

}  // namespace manager
