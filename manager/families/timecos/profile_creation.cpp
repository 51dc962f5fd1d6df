// FeitianP15ItemData and TimeCOSP15ItemData: a new profile.

#include "manager/shell/commands/profile_creation.h"
#include "lib/os/feitian/feitian_cos.h"
#include "lib/os/timecos/timecos.h"
#include "lib/pkcs15/card_files.h"
#include "manager/dialogs/profile_forms.h"
#include "manager/families/timecos/token.h"

namespace manager {
namespace {

using Field = ProfileField;

/// Every profile of both families has this serial number.
constexpr char kSerialNumber[] = "694027";
constexpr uint16_t kUsualUserPinRetries = 5;
constexpr uint16_t kUsualSOPinRetries = 3;

/// What tells the families' profiles apart.
struct FamilyProfile {
    /// The card PIN or the card key, which erases the card and goes into the new profile.
    Blob (*secret)();
    /// Whether a card without a profile is erased too.
    bool erasesAlways;
    PinLimits soPin;
    PinLimits userPin;
};

/// The lengths of the PIN objects that the installer writes.
constexpr PinLimits LimitsOf(const tul::installed_pkcs15::PinObject& pin) {
    return {pin.lengths.min, pin.lengths.max};
}

constexpr FamilyProfile kFeitian{.secret = &tul::FeitianCardPin,
                                 .erasesAlways = false,
                                 .soPin = LimitsOf(tul::FeitianCOS::kSOPin),
                                 .userPin = LimitsOf(tul::FeitianCOS::kUserPin)};
constexpr FamilyProfile kTimeCOS{.secret = &tul::TimeCOSCardKey,
                                 .erasesAlways = true,
                                 .soPin = LimitsOf(tul::TimeCOS::kSOPin),
                                 .userPin = LimitsOf(tul::TimeCOS::kUserPin)};

template <class OS>
class FamilyProfileCreation : public ProfileCreation {
public:
    FamilyProfileCreation(tzTreeItemData& itemData, const FamilyProfile& family)
        : ProfileCreation(itemData), family_(family) {}

private:
    /// The setting is read before anything else, so that a wrong one leaves the card as it is.
    Step Prepare() override {
        secret_ = family_.secret();
        return Step::GoOn;
    }

    bool HasProfile() override {
        if (family_.erasesAlways) return true;
        try {
            const std::optional<tul::TokenProfileType> profile = GetSlot().ReadTokenProfileType();
            return profile && *profile != tul::TokenProfileType::Empty;
        } catch (const tul::SmartcardException& error) {
            // A card that has gone is not erased: it counts as one without a profile, and its installation fails. A
            // card that fails or answers with an error may hold one: its error ends the command.
            if (!tul::pkcs15::IsReaderError(error)) throw;
            return false;
        }
    }

    Step AskEraseSecret(Blob& secret) override {
        secret = secret_;
        return Step::GoOn;
    }

    void Erase(const Blob& secret) override { CreateCardOS<OS>()->Erase_Profile(secret); }

    Step AskParameters() override {
        const std::optional<ProfileEntries> entries =
            GetPrompts().GetDialogs().AskProfile(FtCreateProfileDlg({kPkcs15Profile}, family_.soPin, family_.userPin));
        if (!entries) return Step::Cancelled;
        entries_ = *entries;
        return Step::GoOn;
    }

    void Install() override {
        CreateCardOS<OS>()->Install_PKCS15Profile(Blob(kSerialNumber), secret_, entries_[Field::SOPin],
                                                  entries_[Field::UserPin], entries_[Field::Label],
                                                  RetryCounter("USER_PIN_RETRY_COUNTER", kUsualUserPinRetries),
                                                  RetryCounter("SO_PIN_RETRY_COUNTER", kUsualSOPinRetries));
    }

    const FamilyProfile& family_;
    Blob secret_;
    ProfileEntries entries_;
};

}  // namespace

bool FeitianP15ItemData::CreateTokenProfile() {
    return FamilyProfileCreation<tul::FeitianCOS>(*this, kFeitian).Run();
}

bool TimeCOSP15ItemData::CreateTokenProfile() {
    return FamilyProfileCreation<tul::TimeCOS>(*this, kTimeCOS).Run();
}

}  // namespace manager
