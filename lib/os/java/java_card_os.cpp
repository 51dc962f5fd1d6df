#include "lib/os/java/java_card_os.h"

#include "lib/cards/readers/slot.h"
#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/os/fineid/fineid_pins.h"
#include "lib/os/piv/piv_pins.h"

namespace tul {

std::unique_ptr<ISCardOS> CreateJavaCardOS(std::unique_ptr<ISCardAccess> access) {
    return tulnew<JavaCardOS>(std::move(access));
}

JavaCardOS& RequireJavaCardOS(ISCardOS& os, std::string_view where) {
    if (auto* javaCard = dynamic_cast<JavaCardOS*>(&os)) return *javaCard;
    throw SmartcardException("wrong OS type", where);
}

JavaCardOS::JavaCardOS(std::unique_ptr<ISCardAccess> access)
    : SCardOS(std::move(access)),
      cardType_(LookupCardType(SCardOS::GetCardAccess().GetSlot().GetHistoricalBytes())),
      cardManagerAID_(hex2blob(JavaCardTypeTraitsOf(cardType_).cardManagerAID)),
      channel_(SCardOS::GetCardAccess()) {}

std::string JavaCardOS::GetName() {
    return std::string(JavaCardTypeName(cardType_));
}

SizeRange JavaCardOS::GetRSAKeySizeRange() {
    return *GetTypeTraits().keys.rsaBits;
}

void JavaCardOS::CheckRSAkeySize(size_t bits) const {
    if (GetTypeTraits().refusesRSAOver1024 && bits > 1024) {
        throw SmartcardException("bad key size", "JavaCardOS::CheckRSAkeySize");
    }
}

SizeRange JavaCardOS::GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) {
    const bool piv = profile == TokenProfileType::PIV;
    const bool finEid = profile == TokenProfileType::FinEID;
    if (finEid && kind == ProfileParameterKind::UserPin) return fineid::kUserPinLength;
    if (piv && kind == ProfileParameterKind::UserPin) return piv::UserPinLengths(cardType_);
    if (piv && kind == ProfileParameterKind::SOPin) return {piv::kShortestPin, piv::kLongestPin};
    if (finEid && kind == ProfileParameterKind::RetryCounter) return {};
    return SCardOS::GetPinLengthRange(profile, kind);
}

std::vector<TokenProfileType> JavaCardOS::GetSupportedProfileTypes() {
    return {TokenProfileType::Corporate, TokenProfileType::PKCS15, TokenProfileType::PIV, TokenProfileType::FinEID};
}

}  // namespace tul
