#include "pkcs11/objects/slot.h"

#include "pkcs11/objects/exceptions.h"

namespace PKCS11 {

Slot::Slot(SlotOwner& owner) : owner_(owner) {
    CopyBlankPadded(slotInfo_.slotDescription, {});
    CopyBlankPadded(slotInfo_.manufacturerID, {});
}

CK_SLOT_INFO Slot::getSlotInfo() {
    CK_SLOT_INFO info = slotInfo_;
    if (isTokenPresent()) info.flags |= CKF_TOKEN_PRESENT;
    return info;
}

Slot::CardIdentity Slot::identifyCard() {
    return isTokenPresent() ? CardIdentity(0) : std::nullopt;
}

Token& Slot::getToken() {
    if (token_ && checkedInCall_ == owner_.currentCall()) return *token_;
    eventPending_ = false;

    const CardIdentity card = identifyCard();
    if (token_ && card != tokenCard_) {
        dropToken();
        if (!card) throw PKCS11Exception(CKR_DEVICE_REMOVED);
    }
    if (!card) throw PKCS11Exception(CKR_TOKEN_NOT_PRESENT);

    checkedInCall_ = owner_.currentCall();
    if (token_) return *token_;

    tokenCard_ = card;
    token_ = loadToken();
    // What was read from a card that left meanwhile may be incomplete.
    if (tokenChanged()) {
        dropToken();
        throw PKCS11Exception(CKR_DEVICE_REMOVED);
    }
    if (!token_) throw PKCS11Exception(CKR_TOKEN_NOT_RECOGNIZED);
    token_->getTokenInfo();  // The first query completes the token's flags.
    return *token_;
}

Token& Slot::getTokenForInfo() {
    Token& token = getToken();
    const SlotOwner::SessionCounts sessions = owner_.countSessions(*this);
    token.setSessionCounts(sessions.all, sessions.readWrite);
    return token;
}

Token& Slot::getListingToken() {
    Token& token = getToken();
    if (!token.isViewCut()) return token;
    std::unique_ptr<Token> fresh = loadToken();
    if (tokenChanged()) {
        dropToken();
        throw PKCS11Exception(CKR_DEVICE_REMOVED);
    }
    // The card that the token was read from no longer reads as one.
    if (!fresh) throw PKCS11Exception(CKR_DEVICE_ERROR);
    fresh->getTokenInfo();
    // Their operations work with the old token's objects.
    owner_.endOperationsOfSlot(*this);
    fresh->takeOver(token);
    token_ = std::move(fresh);
    return *token_;
}

bool Slot::lostCardDuringCall() {
    return checkedInCall_ == owner_.currentCall() && tokenChanged();
}

void Slot::dropToken() {
    owner_.closeSessionsOfSlot(*this);
    token_.reset();
}

void Slot::onSessionClosed() noexcept {
    if (!token_ || owner_.countSessions(*this).open != 1) return;
    try {
        if (!tokenChanged()) return token_->logout();
    } catch (...) {
        // The card can't be told, but the PINs must still be forgotten.
    }
    token_->forgetLogin();
}

void Slot::notifyEvent() {
    eventPending_ = true;
    owner_.wakeWaiters();
}

}  // namespace PKCS11
