#include "pkcs11/families/plusid/plusid_zr_token.h"

#include "pkcs11/families/plusid/plusid_device.h"

namespace PKCS11 {
namespace {

// The device checks the administrator's PIN, which is the SO PIN, only as part of an unblock.
constexpr CardTokenTraits kTraits{
    .manufacturer = tul::PlusID60OS::kName,
    .refusedCalls = tul::PlusID60Profile::kRefusedCalls | call::SetSOPIN | call::SeedRandom,
    .verifiesSOPin = false};
constexpr auto kWhere = "PlusID60zrToken::Login";

}  // namespace

PlusID60zrToken::PlusID60zrToken(std::unique_ptr<tul::PlusID60Profile> profile)
    : qvToken(std::move(profile), kTraits) {}

tul::PlusID60OS& PlusID60zrToken::getDevice() {
    return plusid::DeviceOf(getCard().GetCardOS(), "PlusID60 profile does not reference PlusID60OS", kWhere);
}

void PlusID60zrToken::login(const Blob& pin) {
    const tul::SCardToken::Guard guard(getCard());
    qvToken::login(plusid::PinAfterMatch(getDevice(), pin, kWhere));
}

CK_FLAGS PlusID60zrToken::getTokenFlags() {
    const tul::SCardToken::Guard guard(getCard());
    return plusid::TokenFlags(getDevice());
}

CK_TOKEN_INFO PlusID60zrToken::getTokenInfo() {
    const tul::SCardToken::Guard guard(getCard());
    CK_TOKEN_INFO info = qvToken::getTokenInfo();
    tul::PlusID60OS& device = getDevice();
    const plusid::Version version = plusid::ParseVersion(device.GetNativeVersion());
    info.hardwareVersion = {version.major, 0};
    info.firmwareVersion = {version.major, version.minor};
    info.ulFreePrivateMemory = std::max(device.GetFreeMemory(), 0);
    info.ulFreePublicMemory = info.ulMaxPinLen = info.ulMinPinLen = 0;
    return info;
}

void PlusID60zrToken::initMechanisms() {
    addPlainRSAMechanisms(*tul::PlusID60OS::kKeyLimits.rsaBits);
}

}  // namespace PKCS11
