#include "pkcs11/families/plusid/plusid_device.h"

#include <charconv>

namespace PKCS11::plusid {
namespace {

uint8_t LeadingNumber(std::string_view text) {
    unsigned number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return static_cast<uint8_t>(number);
}

}  // namespace

tul::PlusID60OS& DeviceOf(tul::ISCardOS& os, const char* what, const char* where) {
    auto* device = dynamic_cast<tul::PlusID60OS*>(&os);
    if (!device) throw PKCS11Exception(CKR_GENERAL_ERROR, what, where);
    return *device;
}

Blob PinAfterMatch(tul::PlusID60OS& device, const Blob& pin, const char* where) {
    const bool twoFactor = device.GetNativeFactorMode() == tul::PlusID60OS::kTwoFactor;
    try {
        Blob sessionPin = device.GetBIOPIN();
        return twoFactor ? sessionPin : pin;
    } catch (const tul::InvalidPinException& error) {
        throw PKCS11Exception(CKR_PIN_INCORRECT, error.what(), where);
    } catch (const tul::SmartcardException& error) {
        throw PKCS11Exception(CKR_DEVICE_ERROR, error.what(), where);
    } catch (const tul::Exception& error) {
        throw PKCS11Exception(CKR_GENERAL_ERROR, error.what(), where);
    }
}

CK_FLAGS TokenFlags(tul::PlusID60OS& device) {
    constexpr CK_FLAGS kFlags = CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED;
    return device.GetNativeFactorMode() == tul::PlusID60OS::kTwoFactor ? kFlags | CKF_PROTECTED_AUTHENTICATION_PATH
                                                                       : kFlags;
}

Version ParseVersion(std::string_view text) {
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos) {
        const uint8_t number = LeadingNumber(text);
        return {number, number};
    }
    return {LeadingNumber(text.substr(0, dot)), LeadingNumber(text.substr(dot + 1))};
}

}  // namespace PKCS11::plusid
