#pragma once

#include "pkcs11/front/session.h"

namespace PKCS11 {

/// The sessions of all slots. One that was closed because its card went keeps its handle, and is revived by its next
/// use while a token is present.
class SessionList : public Table<Session> {
public:
    CK_SESSION_HANDLE openSession(Slot& slot, CK_SLOT_ID slotID, CK_FLAGS flags);
    /// CKR_SESSION_HANDLE_INVALID for an unknown handle, and for a session that can't be revived.
    Session& getSession(CK_SESSION_HANDLE hSession);

    // These free the handles.
    void closeSession(CK_SESSION_HANDLE hSession);
    void closeAllSessions(CK_SLOT_ID slotID);
    void closeAll();

    /// Only marks them closed.
    void closeSlotSessions(const Slot& slot);
    void abortSlotOperations(const Slot& slot);

    SlotOwner::SessionCounts count(const Slot& slot) const;

private:
    void remove(CK_SESSION_HANDLE hSession);
};

}  // namespace PKCS11
