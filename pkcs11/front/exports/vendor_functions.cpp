// The functions of qvp11.h.

#include <algorithm>

#include "pkcs11/front/exports/call_notation.h"
#include "pkcs11/front/profile_settings.h"
#include "pkcs11/front/zr_slot.h"
#include "pkcs11/objects/library/tul_token.h"

using namespace PKCS11;

namespace {

// Differs from SLOT in the name that it logs. The Slot role is what lets Run pass a Slot& to the
// work.
constexpr Argument VendorSlot(CK_SLOT_ID slotID) {
    return {.name = "(int)slotID", .number = slotID, .role = Argument::Role::Slot, .logArgument = LogValue};
}

/// A function that works only on the card in a reader, and logs nothing but the slot.
template <class Work>
CK_RV RunOnReader(const char* name, CK_SLOT_ID slotID, bool argumentsBad, const Work& work) {
    // The slot is the only argument listed, so it also carries the verdict on all the others.
    // Callers must have checked their pointers and lengths before they get here.
    return Run(name, {VendorSlot(slotID).BadIf(argumentsBad)}, [&](Slot& slot) -> CK_RV {
        // Run gives the base class, while profile work needs a zrSlot. Any other kind of slot is
        // answered as an invalid slot, even if it holds a token.
        auto* reader = dynamic_cast<zrSlot*>(&slot);
        if (!reader) return CKR_SLOT_ID_INVALID;
        if (!reader->isTokenPresent()) return CKR_TOKEN_NOT_PRESENT;
        return work(*reader);
    });
}

}  // namespace

CK_RV GetSerialNumber(CK_SLOT_ID slotID, CK_BYTE_PTR pSerialNumber, uint32_t* pulSerialNumberLen) {
    // Built by hand because the length is a uint32_t and has its own log function. Only the length
    // is required: a null pSerialNumber asks for the size.
    const Argument length{.name = "pulSerialNumberLen", .pointer = pulSerialNumberLen, .logResult = LogVendorLength};
    return Run(__func__, {VendorSlot(slotID), POINTER(pSerialNumber), length.Required()}, [&](Slot& slot) -> CK_RV {
        if (!slot.isTokenPresent()) return CKR_TOKEN_NOT_PRESENT;
        // A token of another class has no serial number to give. The call then succeeds with
        // length 0.
        auto* token = dynamic_cast<TulToken*>(&slot.getToken());
        const tul::Blob serial = token ? token->getCardSerialNumber() : tul::Blob();

        // Must be worked out before the next line overwrites the caller's capacity. With a serial
        // number of 8 bytes and room for 4, the length becomes 8, nothing is copied and the answer
        // is CKR_BUFFER_TOO_SMALL; with a null buffer it is 8 and CKR_OK.
        const bool tooSmall = pSerialNumber && *pulSerialNumberLen < serial.size();
        *pulSerialNumberLen = static_cast<uint32_t>(serial.size());
        if (tooSmall) return CKR_BUFFER_TOO_SMALL;
        if (pSerialNumber) std::copy(serial.begin(), serial.end(), pSerialNumber);
        return CKR_OK;
    });
}

CK_RV SetPIN2(CK_SLOT_ID slotID, const CK_BYTE* pOldPin, uint32_t ulOldLen, const CK_BYTE* pNewPin, uint32_t ulNewLen) {
    // Without the Slot role, Run does not treat the number as the slot of the call, so the work
    // takes the wrapper and looks the slot up itself.
    const Argument withoutHook = VendorSlot(slotID).As(Argument::Role::None);
    return Run("C_SetPIN2", {withoutHook, OPTIONAL(pOldPin, ulOldLen), OPTIONAL(pNewPin, ulNewLen)},
               [&](zrWrapper& wrapper) -> CK_RV {
                   // There is no cast to zrSlot, so unlike the functions that use RunOnReader this
                   // one accepts any kind of slot.
                   Slot& slot = wrapper.slots().getSlot(slotID);
                   if (!slot.isTokenPresent()) return CKR_TOKEN_NOT_PRESENT;
                   slot.getToken().changeSignaturePIN(CopyOf(pOldPin, ulOldLen), CopyOf(pNewPin, ulNewLen));
                   return CKR_OK;
               });
}

CK_RV CreateProfile(CK_SLOT_ID slotID, const char* pProfileName, const CK_BYTE* pSerialNumber,
                    uint32_t ulSerialNumberLen, const CK_BYTE* pCardPin, uint32_t ulCardPinLen, const CK_BYTE* pSOPin,
                    uint32_t ulSOPinLen, const CK_BYTE* pUserPin, uint32_t ulUserPinLen, const CK_UTF8CHAR* pLabel,
                    uint32_t ulRetryCounter) {
    // The pointers are checked whatever their lengths, so an empty value still needs a pointer
    // that is not null.
    const bool bad = !pProfileName || !pSerialNumber || !pCardPin || !pSOPin || !pUserPin || !pLabel ||
                     IsNegative(ulSerialNumberLen) || IsNegative(ulCardPinLen) || IsNegative(ulSOPinLen) ||
                     IsNegative(ulUserPinLen);
    // The profile name is looked up and the buffers are copied inside the work, not before it, so
    // that `bad` is handed over before any of these pointers is read.
    return RunOnReader(__func__, slotID, bad, [&](zrSlot& slot) {
        slot.CreateProfile({.caller = ProfileRequest::Caller::CreateProfile,
                            .kind = ProfileKindByName(pProfileName),
                            .serialNumber = CopyOf(pSerialNumber, ulSerialNumberLen),
                            .cardPin = CopyOf(pCardPin, ulCardPinLen),
                            .soPin = CopyOf(pSOPin, ulSOPinLen),
                            .userPin = CopyOf(pUserPin, ulUserPinLen),
                            .label = LabelText(pLabel),
                            .userPinRetries = static_cast<uint16_t>(ulRetryCounter)});
        return CKR_OK;
    });
}

CK_RV EraseProfile(CK_SLOT_ID slotID, const CK_BYTE* pPin, uint32_t ulPinLen) {
    return RunOnReader(__func__, slotID, IsBadBuffer(pPin, ulPinLen), [&](zrSlot& slot) {
        slot.EraseProfile(CopyOf(pPin, ulPinLen));
        return CKR_OK;
    });
}

// The data goes to the token, whereas EraseProfile turns to the slot.
CK_RV CloseProfile(CK_SLOT_ID slotID, const CK_BYTE* pData, uint32_t ulDataLen) {
    return RunOnReader(__func__, slotID, IsBadBuffer(pData, ulDataLen), [&](zrSlot& slot) {
        slot.getToken().closeProfile(CopyOf(pData, ulDataLen));
        return CKR_OK;
    });
}

CK_RV QVGetXMLCardDescription(CK_SLOT_ID slotID, char* pBuffer, uint32_t* pulLen) {
    // The log shows this name and not that of the exported function, so search for it there.
    return RunOnReader("GetProfileNamesForCreate", slotID, !pBuffer || !pulLen, [&](zrSlot& slot) -> CK_RV {
        const std::string xml = slot.describeCard();
        // Equality is refused too, because the terminating zero needs a byte: a text of 100
        // characters takes a buffer of at least 101. On failure *pulLen keeps its value.
        if (xml.size() >= *pulLen) return CKR_FUNCTION_FAILED;
        // Zeroes everything behind the text, which also terminates it, so the whole stated buffer
        // is written: 100 characters in a buffer of 256 are followed by 156 zeros. It must come
        // before *pulLen changes from capacity to length, and a caller who reuses the variable has
        // to set the capacity again.
        std::fill(std::copy(xml.begin(), xml.end(), pBuffer), pBuffer + *pulLen, '\0');
        *pulLen = static_cast<uint32_t>(xml.size());
        return CKR_OK;
    });
}

// The vendor table has a field for this function, so it must exist although it does nothing.
CK_RV QVSetAlwaysShowPrivateObjects(CK_BBOOL /*show*/) {
    return CKR_GENERAL_ERROR;
}

// This function and the three below use Guarded instead of Run: they work on the module as a whole
// and have no slot or session to look up.
CK_RV QVSetLogCallback(QVLogCallback callback) {
    return Guarded([&] { return GlobalWrapper().SetLogCallback(callback); });
}

CK_RV QVGetSupportedCards(const char** ppXml) {
    return Guarded([&] { return GlobalWrapper().GetSupportedCards(ppXml); });
}

CK_RV QVGetSupportedFamilies(const char** ppXml) {
    return Guarded([&] { return GlobalWrapper().GetSupportedFamilies(ppXml); });
}

CK_RV QVAddUserdefinedCards() {
    return Guarded([] { return GlobalWrapper().AddUserdefinedCards(); });
}
