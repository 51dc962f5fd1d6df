/*
 * Translates a general profile request into the parameters of an ABACOS card and starts the
 * installation there.
 */
#include "pkcs11/families/abacos/abacos_installer.h"

#include "lib/core/conversions.h"
#include "lib/os/abacos/abacos_os.h"
#include "pkcs11/objects/exceptions.h"

namespace PKCS11 {

void InstallABACOSProfile(tul::ISCardOS& os, const ProfileRequest& request) {
    // Only CreateProfile is stopped by an existing profile. Any other caller goes on to the
    // installation.
    if (request.caller == ProfileRequest::Caller::CreateProfile &&
        os.GetTokenProfileType() == tul::TokenProfileType::PKCS15) {
        throw PKCS11Exception(CKR_FUNCTION_NOT_SUPPORTED);
    }
    // The cast throws std::bad_cast if the card is not an ABACOS. The card PIN is passed as a
    // string, the other PINs as they are in the request.
    dynamic_cast<tul::ABACOS&>(os).InstallPKCS15Profile({.serialNumber = request.serialNumber,
                                                         .cardPin = tul::blob2string(request.cardPin),
                                                         .soPin = request.soPin,
                                                         .userPin = request.userPin,
                                                         .label = request.label,
                                                         .retryCounter = request.userPinRetries});
}

}  // namespace PKCS11
