#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "pkcs11/objects/token.h"

namespace PKCS11 {

class Slot;

/// What a slot needs of the module. It outlives its slots.
class SlotOwner {
public:
    struct SessionCounts {
        CK_ULONG all = 0;
        CK_ULONG readWrite = 0;
        CK_ULONG open = 0;  ///< Not marked closed.
    };

    /// Differs from one PKCS#11 call to the next, and is never 0.
    virtual uint64_t currentCall() const = 0;
    virtual SessionCounts countSessions(const Slot& slot) const = 0;
    /// The sessions keep their handles.
    virtual void closeSessionsOfSlot(const Slot& slot) = 0;
    /// Ends the operation of each of the slot's sessions, which keep their searches.
    virtual void endOperationsOfSlot(const Slot& slot) = 0;
    /// Makes C_WaitForSlotEvent look again. Any thread may call it.
    virtual void wakeWaiters() = 0;

protected:
    ~SlotOwner() = default;
};

/// One place where a token can appear. Except for notifyEvent, it is used under the module's lock.
class Slot {
public:
    virtual ~Slot() = default;

    virtual bool isTokenPresent() = 0;
    /// The name under which the present card is shown; empty if it is not known.
    virtual tul::Blob getCardName() { return {}; }
    virtual void initToken(const tul::Blob& pin, const std::string& label) = 0;
    /// Once it returns, no other thread uses the slot.
    virtual void stopEventMonitor() = 0;

    CK_SLOT_INFO getSlotInfo();

    /// The token of the present card, loaded on demand. After a change of card the slot's sessions are closed and the
    /// old token is deleted. The card is looked at once in a PKCS#11 call, so the token lives until that call ends.
    /// Throws CKR_DEVICE_REMOVED once for a card that has gone, else CKR_TOKEN_NOT_PRESENT or CKR_TOKEN_NOT_RECOGNIZED;
    /// what loadToken throws passes, and the next call loads again.
    Token& getToken();
    /// The same, with the session counts written into the token's information.
    Token& getTokenForInfo();
    /// The same for a call that lists objects. Where a write that the card failed has left the token's view cut
    /// (`Token::isViewCut`), the card is read anew first, and that token takes the old one's place and its login; the
    /// sessions stay open, but their operations end. A card that fails that reading is CKR_DEVICE_ERROR, and the next
    /// such call reads again.
    Token& getListingToken();

    /// Whether this call has used the token, and its card has gone or been replaced since.
    bool lostCardDuringCall();

    /// Called before the session is marked closed. The last one logs the token out.
    void onSessionClosed() noexcept;

    /// Notes an event for C_WaitForSlotEvent. Any thread may call it.
    void notifyEvent();
    bool takeEvent() { return eventPending_.exchange(false); }

protected:
    /// Tells the cards apart that follow each other in a slot. Nothing stands for an empty slot.
    using CardIdentity = std::optional<uint64_t>;

    explicit Slot(SlotOwner& owner);

    /// By default the card is never replaced.
    virtual CardIdentity identifyCard();
    /// Null if no family can use the card. A card or reader that fails while the token is read is CKR_DEVICE_ERROR.
    virtual std::unique_ptr<Token> loadToken() = 0;

    /// Null if there is none. Its card may have gone.
    Token* loadedToken() const { return token_.get(); }
    bool tokenChanged() { return identifyCard() != tokenCard_; }
    /// Closes the sessions first: their operations point into the token.
    void dropToken();

    CK_SLOT_INFO slotInfo_{};

private:
    SlotOwner& owner_;
    std::unique_ptr<Token> token_;
    CardIdentity tokenCard_;
    uint64_t checkedInCall_ = 0;
    std::atomic<bool> eventPending_ = false;
};

}  // namespace PKCS11
