/*
 * Builds a token description with fixed session and PIN limits, memory sizes marked unavailable,
 * and blank texts.
 */
#include "pkcs11/objects/token.h"

namespace PKCS11 {

CK_TOKEN_INFO BlankTokenInfo() {
    CK_TOKEN_INFO info{.ulMaxSessionCount = 100,
                       .ulMaxRwSessionCount = 10,
                       .ulMaxPinLen = 10,
                       .ulMinPinLen = 4,
                       .ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION,
                       .ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION,
                       .ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION,
                       .ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION};
    // PKCS#11 texts are padded with blanks and have no terminating null, so the zeros that the
    // initializer leaves here would not do.
    CopyBlankPadded(info.label, {});
    CopyBlankPadded(info.manufacturerID, {});
    CopyBlankPadded(info.model, {});
    CopyBlankPadded(info.serialNumber, {});
    CopyBlankPadded(info.utcTime, {});
    return info;
}

}  // namespace PKCS11
