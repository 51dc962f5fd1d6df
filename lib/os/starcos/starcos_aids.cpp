#include "lib/os/starcos/starcos_aids.h"

#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/profile_probe.h"
#include "lib/os/starcos/starcos30.h"

namespace tul::starcos {

TokenProfileType ProbeProfile(ISCardOS& os, const std::function<TokenProfileType()>& pkcs15) {
    try {
        os.SelectApp(hex2blob(kZrAid));
        return TokenProfileType::Corporate;
    } catch (const Exception&) {
        // A probe of the recognition, whose failures the slot's DeviceFailureLog tells; installers ask HoldsProfile.
    }
    try {
        return pkcs15();
    } catch (const Exception&) {
        // Neither application: a failing card is told by the recognition's DeviceFailureLog.
        return TokenProfileType::Unknown;
    }
}

bool HoldsProfile(ISCardOS& os) {
    return HasApplication(os, kZrAid) || HasApplication(os, kPkcs15Aid);
}

TokenProfileType HeldProfile(ISCardOS& os, std::string_view where) {
    if (!HoldsProfile(os)) return TokenProfileType::Empty;
    // STARCOS 3.0's own probe takes a PKCS#15 application whose ODF the card fails to give for another layout's.
    auto* starcos30 = dynamic_cast<StarCOS30*>(&os);
    const TokenProfileType profile = starcos30 ? starcos30->GetTokenProfileTypeStrictly() : os.GetTokenProfileType();
    // A zr application that a pull left without its directory opens as no token, but it is ours to erase.
    if (profile == TokenProfileType::Unknown && !starcos30 && HasApplication(os, kZrAid)) {
        return TokenProfileType::Corporate;
    }
    if (profile == TokenProfileType::Unknown) throw SmartcardException("error select AID", where);
    return profile;
}

}  // namespace tul::starcos
