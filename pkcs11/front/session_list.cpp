/*
 * Keeps the sessions of all slots in one handle table and opens, finds, closes and counts them.
 * Closing a session and freeing its handle are separate steps: remove does both, while
 * closeSlotSessions leaves the handle, so that getSession can revive the session later.
 */
#include "pkcs11/front/session_list.h"

namespace PKCS11 {

CK_SESSION_HANDLE SessionList::openSession(Slot& slot, CK_SLOT_ID slotID, CK_FLAGS flags) {
    auto session = std::make_unique<Session>(slot, slotID, flags);
    try {
        // Flags without CKF_SERIAL_SESSION fail on both tries, and the caller hears the second
        // failure.
        session->openSession();
    } catch (const PKCS11Exception&) {
        // The first try may only have found that an earlier card has gone.
        session->openSession();
    }
    // Only a session that has opened enters the table; after a failed second try it is freed and
    // no handle is used up.
    return add(std::move(session));
}

Session& SessionList::getSession(CK_SESSION_HANDLE hSession) {
    try {
        Session& session = get(hSession);
        session.refreshState();
        return session;
    } catch (const PKCS11Exception&) {
        // Every PKCS11Exception becomes this one code, so a caller cannot tell an unknown handle
        // from a token that is gone.
        throw PKCS11Exception(CKR_SESSION_HANDLE_INVALID, "CKR_SESSION_HANDLE_INVALID", "SessionList::getSession");
    }
}

void SessionList::remove(CK_SESSION_HANDLE hSession) {
    get(hSession).close();
    take(hSession);
}

void SessionList::closeSession(CK_SESSION_HANDLE hSession) {
    // Throws for a session that can't be revived, and its handle then stays in the table.
    getSession(hSession);
    remove(hSession);
}

void SessionList::closeAllSessions(CK_SLOT_ID slotID) {
    for (const CK_SESSION_HANDLE hSession : handles()) {
        // Uses get, not getSession, so closed sessions are removed without being revived.
        if (get(hSession).getSlotID() == slotID) remove(hSession);
    }
}

void SessionList::closeAll() {
    for (const CK_SESSION_HANDLE hSession : handles()) remove(hSession);
}

void SessionList::closeSlotSessions(const Slot& slot) {
    for (const CK_SESSION_HANDLE hSession : handles()) {
        if (Session& session = get(hSession); &session.getSlot() == &slot) session.close();
    }
}

void SessionList::abortSlotOperations(const Slot& slot) {
    for (const CK_SESSION_HANDLE hSession : handles()) {
        if (Session& session = get(hSession); &session.getSlot() == &slot) session.abortOperation();
    }
}

SlotOwner::SessionCounts SessionList::count(const Slot& slot) const {
    SlotOwner::SessionCounts counts;
    // Handles start at 1, and a freed one leaves a gap for which at gives null.
    for (CK_SESSION_HANDLE hSession = 1; hSession <= highest(); ++hSession) {
        const Session* session = at(hSession);
        if (!session || &session->getSlot() != &slot) continue;
        ++counts.all;
        // Closed sessions count here too: an open read-write and a closed read-only one give all
        // 2, readWrite 1 and open 1.
        counts.readWrite += session->isReadWrite();
        counts.open += !session->isClosed();
    }
    return counts;
}

}  // namespace PKCS11
