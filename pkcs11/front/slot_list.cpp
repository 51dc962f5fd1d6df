#include "pkcs11/front/slot_list.h"

#include "pkcs11/front/output_list.h"

namespace PKCS11 {

SlotList::~SlotList() {
    for (CK_SLOT_ID slotID = 1; slotID <= highest(); ++slotID) remove(slotID);
}

Slot& SlotList::getSlot(CK_SLOT_ID slotID) const {
    if (Slot* slot = at(slotID)) return *slot;
    throw PKCS11Exception(CKR_SLOT_ID_INVALID);
}

void SlotList::getIdList(bool tokenPresent, CK_SLOT_ID* pSlotList, CK_ULONG* pulCount) const {
    std::vector<CK_SLOT_ID> ids = handles();
    if (tokenPresent) std::erase_if(ids, [&](CK_SLOT_ID slotID) { return !get(slotID).isTokenPresent(); });
    OutputList(ids, pSlotList, pulCount, "buffer too small", "SlotList::getIdList");
}

std::optional<CK_SLOT_ID> SlotList::takeEvent() {
    for (const CK_SLOT_ID slotID : handles()) {
        if (get(slotID).takeEvent()) return slotID;
    }
    return std::nullopt;
}

void SlotList::remove(CK_SLOT_ID slotID) {
    if (const auto slot = take(slotID)) slot->stopEventMonitor();
}

}  // namespace PKCS11
