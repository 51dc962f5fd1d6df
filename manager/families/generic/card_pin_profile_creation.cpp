#include "manager/families/generic/card_pin_profile_creation.h"

#include "lib/cards/configuration.h"
#include "lib/cards/device_failure.h"

namespace manager {
namespace {

using Field = ProfileField;

constexpr uint16_t kUsualUserPinRetries = 3;
constexpr uint8_t kSerialNumberTopBit = 0x80;

}  // namespace

std::unique_ptr<tul::ISCardOS> CardPinProfileCreation::RequireCardOS() {
    std::unique_ptr<tul::ISCardOS> cardOS = OpenCardOS();
    if (!cardOS) throw tul::SmartcardException(kTokenNotPresent, "CardPinProfileCreation::RequireCardOS");
    return cardOS;
}

bool CardPinProfileCreation::HasProfile() {
    try {
        const std::optional<tul::TokenProfileType> profile = GetSlot().ReadTokenProfileType();
        return profile && IsErased(*profile);
    } catch (const tul::SmartcardException& error) {
        // A card that fails while it is asked may hold a profile: its failure ends the command before anything is
        // written. A card that has gone, or answers the question with an error, counts as one without a profile; a
        // gone card's installation fails.
        if (tul::IsCardFailure(error)) throw;
        return false;
    }
}

void CardPinProfileCreation::Erase(const Blob& secret) {
    RequireCardOS()->Erase_Profile(secret);
}

ProfileCreation::Step CardPinProfileCreation::AskParameters() {
    const std::unique_ptr<CreateProfileDlg> form = MakeForm();
    std::optional<ProfileEntries> entries = GetPrompts().GetDialogs().AskProfile(*form);
    if (!entries) return Step::Cancelled;
    if (const Step step = CheckEntries(*entries); step != Step::GoOn) return step;

    parameters_.serialNumber = (*entries)[Field::SerialNumber];
    if (!parameters_.serialNumber.empty()) parameters_.serialNumber[0] &= ~kSerialNumberTopBit;
    parameters_.userPinRetries =
        static_cast<uint16_t>(tul::ReadRegistryDword("USER_PIN_RETRY_COUNTER").value_or(kUsualUserPinRetries));
    // The minimum that the rules have applied.
    entries->Set(Field::MinimumUserPinLength, std::to_string(form->UserPinLimits(*entries).minimum));
    parameters_.entries = std::move(*entries);
    return Step::GoOn;
}

void CardPinProfileCreation::Install() {
    const std::unique_ptr<tul::ISCardOS> cardOS = RequireCardOS();
    try {
        InstallOn(*cardOS, parameters_);
    } catch (...) {
        if (ResetsCard()) cardOS->GetCardAccess().ResetCard();
        throw;
    }
    if (ResetsCard()) cardOS->GetCardAccess().ResetCard();
}

}  // namespace manager
