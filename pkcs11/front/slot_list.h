#pragma once

#include "pkcs11/objects/slot.h"
#include "pkcs11/objects/table.h"

namespace PKCS11 {

/// The module's slots. A slot's ID is its handle here.
class SlotList : public Table<Slot> {
public:
    ~SlotList();

    /// CKR_SLOT_ID_INVALID for an unknown ID.
    Slot& getSlot(CK_SLOT_ID slotID) const;
    void getIdList(bool tokenPresent, CK_SLOT_ID* pSlotList, CK_ULONG* pulCount) const;

    /// The first slot that has an event pending, which is thereby cleared.
    std::optional<CK_SLOT_ID> takeEvent();

    /// Its sessions must have been removed.
    void remove(CK_SLOT_ID slotID);
};

}  // namespace PKCS11
