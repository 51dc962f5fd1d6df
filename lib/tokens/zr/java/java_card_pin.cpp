#include "lib/tokens/zr/java/java_card_pin.h"

#include "lib/cards/device_failure.h"
#include "lib/tokens/zr/java/java_card_zr_profile_token.h"

namespace tul {
namespace {

void SelectMasterFile(JavaCardzrProfileToken& token) {
    try {
        return token.GetCardOS().SelectMasterFile();
    } catch (const SmartcardException& error) {
        // This is the card manager's answer: the applet is no longer selected.
        if (error.code() != sw::IncorrectP1P2) throw;
    }
    token.GetApplet().Select();
    token.GetCardOS().SelectMasterFile();
}

}  // namespace

JavaCardPIN::JavaCardPIN(zrProfile& profile, PinKind kind, int32_t flags, uint8_t reference, Blob path)
    : zrProfilePIN(profile, kind, flags, reference, std::move(path), {.emptyPin = EmptyPin::Fails}) {}

std::unique_ptr<ITokenPIN> JavaCardPIN::Clone() const {
    return tulnew<JavaCardPIN>(*this);
}

void JavaCardPIN::VerifyPin(const Blob& pin) {
    auto& token = dynamic_cast<JavaCardzrProfileToken&>(token_);
    if (pin.empty() || CheckPinLength(pin)) {
        SelectMasterFile(token);
        return zrProfilePIN::VerifyPin(pin);
    }
    try {
        token.VerifyBioData(pin);
    } catch (const SmartcardException& error) {
        // A card that failed, or has gone, has not judged the template.
        if (IsDeviceFailure(error)) throw;
        throw InvalidPinException("wrong template entered", "", error.code());
    }
}

}  // namespace tul
