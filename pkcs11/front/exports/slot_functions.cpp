// The module as a whole, its slots and their tokens.

#include "pkcs11/front/exports/call_notation.h"
#include "pkcs11/front/output_list.h"
#include "pkcs11/front/profile_settings.h"

using namespace PKCS11;

namespace {

/// A card that no family knows is a token without flags: clients that list all slots rely on an answer.
CK_TOKEN_INFO SubstituteTokenInfo(Slot& slot) {
    CK_TOKEN_INFO info = BlankTokenInfo();
    const tul::Blob name = slot.getCardName();
    CopyBlankPadded(info.manufacturerID, name);
    CopyBlankPadded(info.model, name);
    return info;
}

std::vector<CK_MECHANISM_TYPE> TypesOf(const MechanismList& mechanisms) {
    std::vector<CK_MECHANISM_TYPE> types;
    for (const CK_ULONG handle : mechanisms.handles()) types.push_back(mechanisms.get(handle).getType());
    return types;
}

/// The label of a PIV card carries its administration key.
void LogLabelUnlessKey(const Argument& label) {
    ConfiguredProfile() == tul::TokenProfileType::PIV ? LogPointer(label) : LogLabel(label);
}

}  // namespace

CK_RV C_Initialize(CK_VOID_PTR pInitArgs) {
    return Guarded([&] { return GlobalWrapper().C_Initialize(pInitArgs); });
}

CK_RV C_Finalize(CK_VOID_PTR pReserved) {
    return Guarded([&] { return GlobalWrapper().C_Finalize(pReserved); });
}

CK_RV C_GetInfo(CK_INFO_PTR pInfo) {
    return Guarded([&] { return GlobalWrapper().getInfo(pInfo); });
}

CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount) {
    return Run(__func__, {VALUE(tokenPresent), POINTER(pSlotList), OUTPUT(pulCount)},
               [&](zrWrapper& wrapper) { wrapper.slots().getIdList(tokenPresent, pSlotList, pulCount); });
}

CK_RV C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot, CK_VOID_PTR /*pReserved*/) {
    return Run(__func__, {VALUE(flags), ADDRESS(pSlot).Required().Result(LogPointee)},
               [&](zrWrapper& wrapper) { *pSlot = wrapper.waitForSlotEvent(flags); });
}

CK_RV C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo) {
    return Run(__func__, {SLOT(slotID), REQUIRED(pInfo).Result(LogSlotInfo)},
               [&](Slot& slot) { *pInfo = slot.getSlotInfo(); });
}

CK_RV C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo) {
    return Run(__func__, {SLOT(slotID), ADDRESS(pInfo).Required().Result(LogTokenInfo)}, [&](Slot& slot) -> CK_RV {
        if (!slot.isTokenPresent()) return CKR_TOKEN_NOT_PRESENT;
        try {
            *pInfo = slot.getTokenForInfo().getTokenInfo();
        } catch (const PKCS11Exception& error) {
            // Only for a card that no family knows: one that went or failed would pass for an empty card, to be
            // initialised and used without a login.
            if (error.value() != CKR_TOKEN_NOT_RECOGNIZED) throw;
            *pInfo = SubstituteTokenInfo(slot);
        } catch (const tul::Exception& error) {
            // The card or its reader failed.
            throw PKCS11Exception(CKR_DEVICE_ERROR, error.what(), error.where());
        }
        // Some families take a PIN counter that the card did not give as unknown; a card that left gave none.
        if (slot.lostCardDuringCall()) throw PKCS11Exception(CKR_DEVICE_REMOVED);
        return CKR_OK;
    });
}

CK_RV C_GetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pMechanismList, CK_ULONG_PTR pulCount) {
    const Argument count = REQUIRED(pulCount).Counting(pMechanismList).Result(LogMechanismList);
    return Run(__func__, {SLOT(slotID), POINTER(pMechanismList), count},
               [&](Slot& slot) { OutputList(TypesOf(slot.getToken().getMechanismList()), pMechanismList, pulCount); });
}

CK_RV C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo) {
    const Argument mechanism{.name = "type", .number = type, .logArgument = LogMechanismType};
    return Run(__func__, {SLOT(slotID), mechanism, REQUIRED(pInfo).Result(LogMechanismInfo)},
               [&](Slot& slot) { *pInfo = slot.getToken().getMechanismList().getMechanism(type).getInfo(); });
}

CK_RV C_InitToken(CK_SLOT_ID slotID, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen, CK_UTF8CHAR_PTR pLabel) {
    const Argument label{.name = "pLabel", .pointer = pLabel, .bad = !pLabel, .logArgument = LogLabelUnlessKey};
    return Run(__func__, {SLOT(slotID), POINTER(pPin), COUNT(ulPinLen), label}, [&](Slot& slot) -> CK_RV {
        if (!slot.isTokenPresent()) return CKR_TOKEN_NOT_PRESENT;
        slot.initToken(CopyOf(pPin, ulPinLen), LabelText(pLabel));
        return CKR_OK;
    });
}
