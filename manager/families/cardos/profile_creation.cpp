#include "manager/families/cardos/profile_creation.h"

#include "lib/os/cardos/cardos_m4.h"
#include "lib/os/cardos/cardos_packages.h"
#include "lib/os/cardos/cardos_v4.h"

namespace manager {
namespace {

using Field = ProfileField;

// The versions of CardOS V4 that have optional packages.
using tul::cardos_version::kV42;
using tul::cardos_version::kV42B;

/// The limits of both families.
CreateProfileDlg::Options FormOptions(std::vector<std::string> profiles) {
    return {.profiles = std::move(profiles),
            .serialMaxLength = 16,
            .cardPinLength = tul::kCardOSAdminPinSize,
            .soPin = {8, 10},
            .userPin = {4, 8},
            .checkSerialNumber = true};
}

uint8_t Flag(const ProfileEntries& entries, Field field) {
    return entries.IsChecked(field) ? 1 : 0;
}

}  // namespace

std::unique_ptr<tul::ISCardOS> CardOSProfileCreation::OpenCardOS() {
    return GetSlot().CreateCardOSAs<tul::CardOS>();
}

CreateProfileDlg::Options CardOSV4ProfileCreation::GetFormOptions() {
    CreateProfileDlg::Options options = FormOptions({kCorporateProfile, kPkcs15Profile, kCnsProfile});
    options.pkcs15UserPinMaximum = tul::hipath::kUserPinLengths.max;
    const std::unique_ptr<tul::CardOS_V4> cardOS = GetSlot().CreateCardOSAs<tul::CardOS_V4>();
    const int32_t version = cardOS ? cardOS->CheckVersion() : 0;
    options.offerMocPackage = options.offerRsa2048Package = version == kV42;
    options.offerCnsPackage = version == kV42 || version == kV42B;
    return options;
}

ProfileCreation::Step CardOSV4ProfileCreation::CheckEntries(const ProfileEntries& entries) {
    const bool others = entries.IsChecked(Field::LoadMoc) || entries.IsChecked(Field::LoadCns);
    if (!entries.IsChecked(Field::LoadRsa2048) || !others) return Step::GoOn;
    return Fail("It is impossibel to load RSA 2048 and other packages simultaneously");
}

void CardOSV4ProfileCreation::InstallOn(tul::ISCardOS& cardOS, const Parameters& parameters) {
    // A CNS card is a V4 card too, but its profiles are made otherwise.
    if (typeid(cardOS) != typeid(tul::CardOS_V4)) {
        throw tul::SmartcardException(kUnsupportedFunction, "CardOSV4ProfileCreation::InstallOn");
    }
    auto& v4 = static_cast<tul::CardOS_V4&>(cardOS);
    const ProfileEntries& entries = parameters.entries;
    const Blob label(entries.Text(Field::Label));
    const uint8_t moc = Flag(entries, Field::LoadMoc);
    const uint8_t rsa2048 = Flag(entries, Field::LoadRsa2048);
    const auto retries = static_cast<int16_t>(parameters.userPinRetries);
    const Blob& serial = parameters.serialNumber;
    const Blob& cardPin = entries[Field::CardPin];
    const Blob& soPin = entries[Field::SOPin];
    const Blob& userPin = entries[Field::UserPin];

    if (entries.IsProfile(kCorporateProfile)) {
        return v4.Install_zrProfile(serial, cardPin, soPin, userPin, label, moc, rsa2048, retries);
    }
    if (entries.IsProfile(kPkcs15Profile)) {
        return v4.Install_PKCS15Profile(serial, cardPin, soPin, userPin, label, moc, rsa2048, retries,
                                        entries.Number(Field::MinimumUserPinLength));
    }
    v4.Install_CNSProfile(serial, cardPin, soPin, userPin, label, Flag(entries, Field::LoadCns), moc, rsa2048,
                          Flag(entries, Field::CreateNetlink), retries);
}

CreateProfileDlg::Options CardOSM4ProfileCreation::GetFormOptions() {
    return FormOptions({kCorporateProfile});
}

void CardOSM4ProfileCreation::InstallOn(tul::ISCardOS& cardOS, const Parameters& parameters) {
    const ProfileEntries& entries = parameters.entries;
    dynamic_cast<tul::CardOS_M4&>(cardOS).Install_zrProfile(
        parameters.serialNumber, entries[Field::CardPin], entries[Field::SOPin], entries[Field::UserPin],
        Blob(entries.Text(Field::Label)), static_cast<int16_t>(parameters.userPinRetries));
}

}  // namespace manager
