// ABACOSItemData: a new profile.

#include "manager/shell/commands/profile_creation.h"
#include "lib/os/abacos/abacos_os.h"
#include "lib/pkcs15/card_files.h"
#include "manager/dialogs/profile_forms.h"
#include "manager/families/abacos/token.h"

namespace manager {
namespace {

using Field = ProfileField;

constexpr char kCannotErase[] = "Cannot erase Profile.";
constexpr uint16_t kUsualUserPinRetries = tul::ABACOSValues::kUsualRetryCounter;

/// The card PIN that erases the card is the one that its profile was made with.
class ABACOSProfileCreation : public ProfileCreation {
public:
    explicit ABACOSProfileCreation(tzTreeItemData& itemData) : ProfileCreation(itemData) {}
    ~ABACOSProfileCreation() override { std::fill(values_.cardPin.begin(), values_.cardPin.end(), '\0'); }

private:
    bool HasProfile() override {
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

    /// An empty PIN is not sent: it would only cost a try.
    Step AskEraseSecret(Blob& secret) override {
        return ProfileCreation::AskEraseSecret(secret) == Step::GoOn ? Step::GoOn : Fail(kCannotErase);
    }

    void Erase(const Blob& secret) override { CreateCardOS<tul::ABACOS>()->Erase_Profile(secret); }

    Step AskParameters() override {
        const std::optional<ProfileEntries> entries =
            GetPrompts().GetDialogs().AskProfile(CreateProfileDlg({.profiles = {kPkcs15Profile},
                                                                   .serialMaxLength = 16,
                                                                   .cardPinLength = 10,
                                                                   .soPin = {8, 10},
                                                                   .userPin = {4, 8}}));
        if (!entries) return Step::Cancelled;
        values_ = {.serialNumber = (*entries)[Field::SerialNumber],
                   .cardPin = std::string(entries->Text(Field::CardPin)),
                   .soPin = (*entries)[Field::SOPin],
                   .userPin = (*entries)[Field::UserPin],
                   .label = std::string(entries->Text(Field::Label)),
                   .retryCounter = RetryCounter("USER_PIN_RETRY_COUNTER", kUsualUserPinRetries)};
        return Step::GoOn;
    }

    void Install() override { CreateCardOS<tul::ABACOS>()->InstallPKCS15Profile(values_); }

    tul::ABACOSValues values_;
};

}  // namespace

bool ABACOSItemData::CreateTokenProfile() {
    return ABACOSProfileCreation(*this).Run();
}

}  // namespace manager
