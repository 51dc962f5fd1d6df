#include "manager/families/acos/profile_creation.h"

#include "lib/cards/pin/default_pins.h"
#include "lib/core/conversions.h"
#include "manager/dialogs/profile_forms.h"
#include "manager/families/acos/token.h"

namespace manager {
namespace {

constexpr const char* kWithECApplication = ACzrECCToken::kProfileKind;
constexpr size_t kSerialMaxLength = 16;
constexpr PinLimits kSOPinLimits{tul::ACOS::kZrSOPinLengths.min, tul::ACOS::kZrSOPinLengths.max};
constexpr auto kUsualRetryCounter = static_cast<uint16_t>(tul::AcosZrValues::kUsualRetryCounter);

}  // namespace

ProfileCreation::Step AcosProfileCreation::Prepare() {
    const std::unique_ptr<tul::ACOS> cardOS = GetSlot().CreateCardOSAs<tul::ACOS>();
    if (!cardOS) return Step::Failed;
    // One that a card holds in part, as a pull leaves it, is made whole.
    if (cardOS->HoldsZrProfile()) return Fail("profile existed already");
    return Step::GoOn;
}

void AcosProfileCreation::Erase(const Blob& /*secret*/) {
    throw tul::SmartcardException(kUnsupportedFunction, "AcosProfileCreation::Erase");
}

ProfileCreation::Step AcosProfileCreation::AskParameters() {
    const std::optional<ProfileEntries> entries =
        GetPrompts().GetDialogs().AskProfile(ACzrCreateProfileDlg({.profiles = {kCorporateProfile, kWithECApplication},
                                                                   .serialMaxLength = kSerialMaxLength,
                                                                   .soPin = kSOPinLimits}));
    if (!entries) return Step::Cancelled;

    values_.serialNumber = (*entries)[ProfileField::SerialNumber];
    if (!values_.serialNumber.empty()) values_.serialNumber[0] &= 0x7f;
    // Digits that are none end the command with the conversion's reason, before the card is touched.
    values_.transportPin = tul::hex2blob(entries->Text(ProfileField::TransportPin));
    values_.soPin = (*entries)[ProfileField::SOPin];
    values_.userPin = tul::DefaultUserPin();
    values_.label = (*entries)[ProfileField::Label];
    values_.retryCounter = static_cast<int16_t>(RetryCounter("USER_PIN_RETRY_COUNTER", kUsualRetryCounter));
    withECApplication_ = entries->IsProfile(kWithECApplication);
    return Step::GoOn;
}

void AcosProfileCreation::Install() {
    const std::unique_ptr<tul::ACOS> cardOS = CreateCardOS<tul::ACOS>();
    if (withECApplication_) return cardOS->Install_zrProfileECC(values_);
    cardOS->Install_zrProfile(values_, tul::ACOS::kMainApplication);
}

}  // namespace manager
