#include "pkcs11/families/plusid/plusid_pkcs15_token.h"

#include "pkcs11/families/plusid/plusid_device.h"

namespace PKCS11 {
namespace {

constexpr auto kWhere = "PKCS15PlusID60TokenP11::Login";
/// The device checks the administrator's PIN, which is the SO PIN, only as part of an unblock or a change.
constexpr CardTokenTraits kTraits{.verifiesSOPin = false};

tul::PlusID60OS* DeviceOrNull(tul::SCardToken& card) {
    return dynamic_cast<tul::PlusID60OS*>(&card.GetCardOS());
}

}  // namespace

PKCS15PlusID60TokenP11::PKCS15PlusID60TokenP11(std::unique_ptr<tul::PKCS15PlusID60Token> card)
    : PKCS15TokenP11(std::move(card), kTraits, kNativeCardTraits) {}

void PKCS15PlusID60TokenP11::login(const Blob& pin) {
    const tul::SCardToken::Guard guard(getCard());
    tul::PlusID60OS& device =
        plusid::DeviceOf(getCard().GetCardOS(), "PKCS15PlusID60 does not reference PlusID60OS", kWhere);
    PKCS15TokenP11::login(plusid::PinAfterMatch(device, pin, kWhere));
}

CK_FLAGS PKCS15PlusID60TokenP11::getTokenFlags() {
    const tul::SCardToken::Guard guard(getCard());
    return plusid::TokenFlags(
        plusid::DeviceOf(getCard().GetCardOS(), "PlusID60 profile does not reference PlusID60OS", kWhere));
}

CK_TOKEN_INFO PKCS15PlusID60TokenP11::getTokenInfo() {
    const tul::SCardToken::Guard guard(getCard());
    CK_TOKEN_INFO info = PKCS15TokenP11::getTokenInfo();
    tul::PlusID60OS* device = DeviceOrNull(getCard());
    if (!device) return info;
    const plusid::Version version = plusid::ParseVersion(device->GetNativeVersion());
    info.hardwareVersion.major = info.firmwareVersion.major = version.major;
    info.firmwareVersion.minor = version.minor;
    info.ulTotalPrivateMemory = std::max(device->GetNativeLimit(), 0);
    info.ulFreePrivateMemory = std::max(device->GetFreeMemory(), 0);
    info.ulFreePublicMemory = info.ulMaxPinLen = info.ulMinPinLen = 0;
    return info;
}

void PKCS15PlusID60TokenP11::initMechanisms() {
    addPlainRSAMechanisms(*tul::PlusID60OS::kKeyLimits.rsaBits);
}

}  // namespace PKCS11
