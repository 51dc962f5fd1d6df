/*
 * Holds two static function tables, the PKCS#11 one and the vendor one, and the two exports that
 * hand them out, so that a caller can reach the module's functions through pointers. The standard
 * table is filled by position and must keep the order of CK_FUNCTION_LIST: C_DigestUpdate and
 * C_SignUpdate have the same signature, so swapping them would still compile. The vendor table is
 * filled by field name and records its own size. Both are initialised at compile time, so they are
 * ready before any dynamic initialiser runs.
 */
#include "pkcs11/front/exports/call_notation.h"

using namespace PKCS11;

namespace {

// clang-format off
constinit CK_FUNCTION_LIST functionList = {
    kCryptokiVersion,
    C_Initialize, C_Finalize, C_GetInfo, C_GetFunctionList, C_GetSlotList, C_GetSlotInfo, C_GetTokenInfo,
    C_GetMechanismList, C_GetMechanismInfo, C_InitToken, C_InitPIN, C_SetPIN, C_OpenSession, C_CloseSession,
    C_CloseAllSessions, C_GetSessionInfo, C_GetOperationState, C_SetOperationState, C_Login, C_Logout, C_CreateObject,
    C_CopyObject, C_DestroyObject, C_GetObjectSize, C_GetAttributeValue, C_SetAttributeValue, C_FindObjectsInit,
    C_FindObjects, C_FindObjectsFinal, C_EncryptInit, C_Encrypt, C_EncryptUpdate, C_EncryptFinal, C_DecryptInit,
    C_Decrypt, C_DecryptUpdate, C_DecryptFinal, C_DigestInit, C_Digest, C_DigestUpdate, C_DigestKey, C_DigestFinal,
    C_SignInit, C_Sign, C_SignUpdate, C_SignFinal, C_SignRecoverInit, C_SignRecover, C_VerifyInit, C_Verify,
    C_VerifyUpdate, C_VerifyFinal, C_VerifyRecoverInit, C_VerifyRecover, C_DigestEncryptUpdate, C_DecryptDigestUpdate,
    C_SignEncryptUpdate, C_DecryptVerifyUpdate, C_GenerateKey, C_GenerateKeyPair, C_WrapKey, C_UnwrapKey, C_DeriveKey,
    C_SeedRandom, C_GenerateRandom, C_GetFunctionStatus, C_CancelFunction, C_WaitForSlotEvent,
};
// clang-format on

constinit VendorFunctionList vendorFunctionList = {
    .version = {1, 2, kLibraryVersion.major, kLibraryVersion.minor},
    .buildDate = __DATE__,
    .comment = "",
    .size = sizeof(VendorFunctionList),
    .GetSerialNumber = GetSerialNumber,
    .CreateProfile = CreateProfile,
    .EraseProfile = EraseProfile,
    .SetPIN2 = SetPIN2,
    .CloseProfile = CloseProfile,
    .QVGetFunctionList = QVGetFunctionList,
    .QVSetAlwaysShowPrivateObjects = QVSetAlwaysShowPrivateObjects,
    .QVGetXMLCardDescription = QVGetXMLCardDescription,
    .QVSetLogCallback = QVSetLogCallback,
    .QVGetSupportedCards = QVGetSupportedCards,
    .QVGetSupportedFamilies = QVGetSupportedFamilies,
    .QVAddUserdefinedCards = QVAddUserdefinedCards,
};

}  // namespace

// The wrapper fills ppFunctionList; this function only supplies the table and runs the call inside
// Guarded.
CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList) {
    return Guarded([&] { return GlobalWrapper().C_GetFunctionList(ppFunctionList, functionList); });
}

// Needs neither the wrapper nor Guarded, since it only stores the address of a static table. The
// caller must not free it.
CK_RV QVGetFunctionList(VendorFunctionList** ppList) {
    if (!ppList) return CKR_GENERAL_ERROR;
    *ppList = &vendorFunctionList;
    return CKR_OK;
}
