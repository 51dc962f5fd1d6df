#include "lib/os/java/java_card_os.h"

#include "lib/cards/readers/slot.h"
#include "lib/core/allocation.h"
#include "lib/core/conversions.h"

namespace tul {
namespace {

std::string_view CardManagerAID(int32_t cardType) {
    if (cardType == java_type::Gemalto) return "A000000018434D00";
    if (cardType == java_type::CardLogix) return "A0000001510000";
    return "A000000003000000";
}

bool EndsAt1024Bits(int32_t cardType) {
    return cardType == java_type::InfineonJcx36 || cardType == java_type::SmartCafe20 || cardType == java_type::SetCard;
}

}  // namespace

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
      cardManagerAID_(hex2blob(CardManagerAID(cardType_))),
      channel_(SCardOS::GetCardAccess()) {}

std::string JavaCardOS::GetName() {
    return std::string(JavaCardTypeName(cardType_));
}

SizeRange JavaCardOS::GetRSAKeySizeRange() {
    const int32_t type = GetCardType();
    if (EndsAt1024Bits(type)) return {512, 1024};
    if (type == java_type::Cosmo54) return {1024, 1024};
    if (type == java_type::Cosmo70 || type == java_type::Cosmopolic || type == java_type::Morpho) return {1024, 2048};
    return {512, 2048};
}

void JavaCardOS::CheckRSAkeySize(size_t bits) const {
    if (EndsAt1024Bits(cardType_) && bits > 1024) {
        throw SmartcardException("bad key size", "JavaCardOS::CheckRSAkeySize");
    }
}

SizeRange JavaCardOS::GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) {
    const bool piv = profile == TokenProfileType::PIV;
    const bool finEid = profile == TokenProfileType::FinEID;
    if ((piv || finEid) && kind == ProfileParameterKind::UserPin) return {4, 8};
    if (piv && kind == ProfileParameterKind::SOPin) return {6, 8};
    if (finEid && kind == ProfileParameterKind::RetryCounter) return {};
    return SCardOS::GetPinLengthRange(profile, kind);
}

std::vector<TokenProfileType> JavaCardOS::GetSupportedProfileTypes() {
    return {TokenProfileType::Corporate, TokenProfileType::PKCS15, TokenProfileType::PIV, TokenProfileType::FinEID};
}

}  // namespace tul
