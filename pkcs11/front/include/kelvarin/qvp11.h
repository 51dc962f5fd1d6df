/* The vendor functions of the PKCS#11 module qvP1164, for C and C++.
 *
 * Each is exported under its own name and is also in the list that QVGetFunctionList gives. Unless stated otherwise
 * they need C_Initialize and a card in the slot, and report failures with the codes of PKCS#11. Lengths and counts are
 * uint32_t on every platform, not CK_ULONG.
 *
 * Include the PKCS#11 header of your choice first; without one, that of p11-kit is used. */
#ifndef KELVARIN_QVP11_H
#define KELVARIN_QVP11_H

#include <stdint.h>

#ifndef CKR_OK
#include <p11-kit/pkcs11.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Takes whole lines, each ended by LF. `length` does not count the terminating zero. It may be called on any thread,
 * and must not call the module. */
typedef void (*QVLogCallback)(const char* text, uint32_t length);

typedef struct VendorFunctionList VendorFunctionList;

/* The serial number of the chip, by the PKCS#11 convention for output buffers. */
CK_RV GetSerialNumber(CK_SLOT_ID slotID, CK_BYTE_PTR pSerialNumber, uint32_t* pulSerialNumberLen);

/* Personalises an empty card. The profile's name is one of those that QVGetXMLCardDescription lists, and the label is
 * 32 bytes padded with blanks. No pointer may be NULL; a serial number of length 0 stands for the chip's own. */
CK_RV CreateProfile(CK_SLOT_ID slotID, const char* pProfileName, const CK_BYTE* pSerialNumber,
                    uint32_t ulSerialNumberLen, const CK_BYTE* pCardPin, uint32_t ulCardPinLen, const CK_BYTE* pSOPin,
                    uint32_t ulSOPinLen, const CK_BYTE* pUserPin, uint32_t ulUserPinLen, const CK_UTF8CHAR* pLabel,
                    uint32_t ulRetryCounter);

/* Erases the card's profile with all its keys. The PIN is the card PIN or the administrator's, depending on the card.
 * A card that is empty already is no error. */
CK_RV EraseProfile(CK_SLOT_ID slotID, const CK_BYTE* pPin, uint32_t ulPinLen);

/* Changes the signature PIN. A token without one ignores the call. */
CK_RV SetPIN2(CK_SLOT_ID slotID, const CK_BYTE* pOldPin, uint32_t ulOldLen, const CK_BYTE* pNewPin, uint32_t ulNewLen);

/* Ends the personalisation of a token that has such a step. The others ignore the call. */
CK_RV CloseProfile(CK_SLOT_ID slotID, const CK_BYTE* pData, uint32_t ulDataLen);

/* Describes in XML the profiles that the card can take, the one it has, and the PINs of its token if that is loaded.
 * The text is terminated by a zero, which the length does not count. There is no length query: a buffer that is too
 * small gives CKR_FUNCTION_FAILED. */
CK_RV QVGetXMLCardDescription(CK_SLOT_ID slotID, char* pBuffer, uint32_t* pulLen);

/* The functions below need neither C_Initialize nor a card. */

CK_RV QVGetFunctionList(VendorFunctionList** ppList);

/* Always gives CKR_GENERAL_ERROR. */
CK_RV QVSetAlwaysShowPrivateObjects(CK_BBOOL show);

/* Sends the log to the callback, or with NULL back to the file that the settings name. */
CK_RV QVSetLogCallback(QVLogCallback callback);

/* The recognised cards and the card families, in XML. The texts are the module's and stay valid. */
CK_RV QVGetSupportedCards(const char** ppXml);
CK_RV QVGetSupportedFamilies(const char** ppXml);

/* Reads ATRList.ini again. */
CK_RV QVAddUserdefinedCards(void);

/* This structure alone is packed, on every platform. */
#pragma pack(push, 1)
struct VendorFunctionList {
    CK_BYTE version[4];
    const char* buildDate;
    const char* comment;
    uint32_t size; /* Of this structure. */
    CK_RV (*GetSerialNumber)(CK_SLOT_ID, CK_BYTE_PTR, uint32_t*);
    CK_RV(*CreateProfile)
    (CK_SLOT_ID, const char*, const CK_BYTE*, uint32_t, const CK_BYTE*, uint32_t, const CK_BYTE*, uint32_t,
     const CK_BYTE*, uint32_t, const CK_UTF8CHAR*, uint32_t);
    CK_RV (*EraseProfile)(CK_SLOT_ID, const CK_BYTE*, uint32_t);
    CK_RV (*SetPIN2)(CK_SLOT_ID, const CK_BYTE*, uint32_t, const CK_BYTE*, uint32_t);
    CK_RV (*CloseProfile)(CK_SLOT_ID, const CK_BYTE*, uint32_t);
    CK_RV (*QVGetFunctionList)(VendorFunctionList**);
    CK_RV (*QVSetAlwaysShowPrivateObjects)(CK_BBOOL);
    CK_RV (*QVGetXMLCardDescription)(CK_SLOT_ID, char*, uint32_t*);
    CK_RV (*QVSetLogCallback)(QVLogCallback);
    CK_RV (*QVGetSupportedCards)(const char**);
    CK_RV (*QVGetSupportedFamilies)(const char**);
    CK_RV (*QVAddUserdefinedCards)(void);
};
#pragma pack(pop)

#ifdef __cplusplus
}
#endif

#endif
