#include "manager/libext/csp_token_pin.h"

#include "lib/core/exceptions.h"
#include "manager/libext/csp_token_key.h"

namespace tul {

namespace capi = platform::capi;

CSPTokenPIN::CSPTokenPIN(std::unique_ptr<CSPTokenKey> key, PinKind kind)
    : ownKey_(std::move(key)), key_(*ownKey_), kind_(kind) {}

std::unique_ptr<ITokenPIN> CSPTokenPIN::Clone() const {
    return std::unique_ptr<ITokenPIN>(new CSPTokenPIN(key_.CloneKey(), kind_));
}

void CSPTokenPIN::VerifyPin(const Blob& pin) {
    constexpr char kWhere[] = "CSPTokenPIN::VerifyPin";
    uint32_t parameter = 0;
    if (kind_ == PinKind::SO) {
        parameter = capi::kParamAdminPin;
    } else if (kind_ == PinKind::User) {
        parameter = capi::kParamKeyExchangePin;
    } else {
        throw SmartcardException("Unknown PIN type", kWhere);
    }
    const Blob value = pin + Blob{0x00};
    if (!key_.GetCalls().CryptSetProvParam(key_.GetContext(), parameter, value.data(), 0)) {
        throw InvalidPinException("CryptSetProvParam failed", kWhere);
    }
}

void CSPTokenPIN::ChangePin(const Blob&, const Blob&) {
    throw SmartcardException("not supported", "CSPTokenPIN::ChangePin");
}

void CSPTokenPIN::UnlockPin(ITokenPIN&, const Blob&, const Blob&) {
    throw SmartcardException("not supported", "CSPTokenPIN::UnlockPin");
}

void CSPTokenPIN::SetPINValue(ITokenPIN&, const Blob&, const Blob&) {
    throw SmartcardException("not supported", "CSPTokenPIN::SetPINValue");
}

}  // namespace tul
