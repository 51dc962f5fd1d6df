#include "pkcs11/families/acos/acos_installer.h"

#include "lib/os/acos/acos_os.h"
#include "pkcs11/objects/exceptions.h"

namespace PKCS11 {

using tul::TokenProfileType;

void InstallAcosProfile(tul::ISCardOS& os, const ProfileRequest& request) {
    auto& acos = dynamic_cast<tul::ACOS&>(os);
    const bool corporate = request.kind == TokenProfileType::Corporate;
    if (request.caller == ProfileRequest::Caller::CreateProfile &&
        ((!corporate && request.kind != TokenProfileType::AcosZrRsaEcc) || acos.HoldsZrProfile())) {
        throw PKCS11Exception(CKR_FUNCTION_NOT_SUPPORTED);
    }
    const tul::AcosZrValues values{.serialNumber = request.serialNumber,
                                   .transportPin = request.cardPin,
                                   .soPin = request.soPin,
                                   .userPin = request.userPin,
                                   .label = tul::Blob(request.label),
                                   .retryCounter = static_cast<int16_t>(request.userPinRetries)};
    corporate ? acos.Install_zrProfile(values, tul::ACOS::kMainApplication) : acos.Install_zrProfileECC(values);
}

}  // namespace PKCS11
