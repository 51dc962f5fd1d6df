#include "manager/families/starcos/profile_creation.h"

#include "lib/os/starcos/starcos20.h"
#include "lib/os/starcos/starcos20_layout.h"
#include "lib/os/starcos/starcos30.h"
#include "lib/os/starcos/starcos30_layout.h"
#include "lib/os/starcos/starcos_aids.h"

namespace manager {
namespace {

using Field = ProfileField;
using tul::TokenProfileType;

constexpr auto kProbeWhere = "StarcosProfileCreation::Prepare";
constexpr size_t kSerialMaxLength = 16;
/// The card PIN fills its whole field.
constexpr size_t kCardPinLength = tul::starcos::kPinFieldSize;
// Of the SO PIN and the user PIN alike.
constexpr PinLimits kStarCOS30PinLimits{tul::starcos30::kPinLengths.min, tul::starcos30::kPinLengths.max};
constexpr PinLimits kStarCOS20PinLimits{tul::starcos::kZrPinLengths.min, tul::starcos::kZrPinLengths.max};

}  // namespace

ProfileCreation::Step StarcosProfileCreation::Prepare() {
    const std::unique_ptr<tul::ISCardOS> cardOS = OpenCardOS();
    if (!cardOS) return Step::Failed;
    // Only the card's word that it holds neither application goes straight to the dialog.
    if (!tul::starcos::HoldsProfile(*cardOS)) return Step::GoOn;
    profile_ = ProfileOf(*cardOS);
    // The probe has failed to select an application that was there a moment ago.
    if (profile_ == TokenProfileType::Unknown) throw tul::SmartcardException("error select AID", kProbeWhere);
    return Step::GoOn;
}

bool StarcosProfileCreation::IsErased(TokenProfileType type) const {
    return type == TokenProfileType::Corporate || type == TokenProfileType::PKCS15;
}

TokenProfileType StarCOS30ProfileCreation::ProfileOf(tul::ISCardOS& cardOS) {
    return dynamic_cast<tul::StarCOS30&>(cardOS).GetTokenProfileTypeStrictly();
}

std::unique_ptr<tul::ISCardOS> StarCOS30ProfileCreation::OpenCardOS() {
    return GetSlot().CreateCardOSAs<tul::StarCOS30>();
}

std::unique_ptr<CreateProfileDlg> StarCOS30ProfileCreation::MakeForm() {
    return std::make_unique<StarcosCreateProfileDlg>(std::vector<std::string>{kCorporateProfile, kPkcs15Profile},
                                                     kSerialMaxLength, kCardPinLength, kStarCOS30PinLimits,
                                                     kStarCOS30PinLimits);
}

void StarCOS30ProfileCreation::InstallOn(tul::ISCardOS& cardOS, const Parameters& parameters) {
    auto& starcos = dynamic_cast<tul::StarCOS30&>(cardOS);
    const ProfileEntries& entries = parameters.entries;
    const auto install = entries.IsProfile(kCorporateProfile) ? &tul::StarCOS30::Install_zrProfile
                         : entries.IsProfile(kPkcs15Profile)  ? &tul::StarCOS30::Install_PKCS15
                                                              : nullptr;
    if (!install) return;
    (starcos.*install)(parameters.serialNumber, entries[Field::CardPin], entries[Field::SOPin], entries[Field::UserPin],
                       entries.Text(Field::Label), parameters.userPinRetries);
}

ProfileCreation::Step StarCOS20ProfileCreation::Prepare() {
    const Step step = StarcosProfileCreation::Prepare();
    return step == Step::GoOn && GetProfile() == TokenProfileType::PKCS15 ? Step::Failed : step;
}

std::unique_ptr<tul::ISCardOS> StarCOS20ProfileCreation::OpenCardOS() {
    return GetSlot().CreateCardOSAs<tul::StarCOS20>();
}

std::unique_ptr<CreateProfileDlg> StarCOS20ProfileCreation::MakeForm() {
    return std::make_unique<CreateProfileDlg>(CreateProfileDlg::Options{.profiles = {kCorporateProfile},
                                                                        .serialMaxLength = kSerialMaxLength,
                                                                        .cardPinLength = kCardPinLength,
                                                                        .soPin = kStarCOS20PinLimits,
                                                                        .userPin = kStarCOS20PinLimits,
                                                                        .checkSerialNumber = true});
}

void StarCOS20ProfileCreation::InstallOn(tul::ISCardOS& cardOS, const Parameters& parameters) {
    const ProfileEntries& entries = parameters.entries;
    dynamic_cast<tul::StarCOS20&>(cardOS).Install_zrProfile(parameters.serialNumber, entries[Field::CardPin],
                                                            entries[Field::SOPin], entries[Field::UserPin],
                                                            entries.Text(Field::Label), parameters.userPinRetries);
}

}  // namespace manager
