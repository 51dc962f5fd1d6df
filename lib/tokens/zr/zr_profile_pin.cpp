#include "lib/tokens/zr/zr_profile_pin.h"

#include "lib/tokens/zr/zr_profile.h"

namespace tul {

zrProfilePIN::zrProfilePIN(zrProfile& profile, PinKind kind, int32_t flags, uint8_t reference, Blob path,
                           const PinScheme& scheme)
    : SCardPIN(profile, kind, flags, reference, std::move(path), scheme) {
    const TokenInfoRecord info = profile.ReadTokenInfo();
    scheme_.limits = kind == PinKind::User ? SizeRange{info.userPinMinLength, info.userPinMaxLength}
                                           : SizeRange{info.soPinMinLength, info.soPinMaxLength};
}

std::unique_ptr<ITokenPIN> zrProfilePIN::Clone() const {
    return tulnew<zrProfilePIN>(*this);
}

}  // namespace tul
