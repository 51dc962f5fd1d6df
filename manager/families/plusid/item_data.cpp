#include "manager/families/plusid/item_data.h"

#include "lib/cards/token/scard_token.h"
#include "manager/dialogs/profile_forms.h"
#include "manager/families/plusid/plusid_bio_pin_generator.h"
#include "manager/shell/commands/profile_creation.h"

namespace manager {
namespace {

using tul::PlusID60OS;

constexpr char kBiometricLoginRequired[] = "Biometric login required";
constexpr char kAdministratorPin[] = "Administrator PIN";

/// Logs the administrator in, and out again at the end of the scope whatever happens.
class AdministratorLogin {
public:
    AdministratorLogin(PlusID60OS& device, const Blob& pin) : device_(device) {
        try {
            device_.LoginAdmin(pin);
        } catch (...) {
            LogOut();
            throw;
        }
    }
    ~AdministratorLogin() { LogOut(); }
    AdministratorLogin(const AdministratorLogin&) = delete;
    AdministratorLogin& operator=(const AdministratorLogin&) = delete;

private:
    void LogOut() noexcept {
        try {
            device_.LogoutAdmin();
        } catch (const tul::Exception&) {
            // The device ends the login with the session anyway.
        }
    }

    PlusID60OS& device_;
};

PlusID60OS& DeviceOf(const tzToken& token) {
    return dynamic_cast<PlusID60OS&>(token.GetProfile()->GetCardOS());
}

/// The administrator PIN opens the device for the erasure and for the installation. The new profile has the PINs that
/// the device has now.
class PlusIDProfileCreation : public ProfileCreation {
public:
    explicit PlusIDProfileCreation(tzTreeItemData& itemData) : ProfileCreation(itemData) {}

private:
    Step Prepare() override {
        const std::unique_ptr<PlusID60OS> device = CreateCardOS<PlusID60OS>();
        // Only the device's word that it holds no profile skips the erasure.
        const tul::TokenProfileType type = device->GetTokenProfileTypeStrictly();
        hasProfile_ = type == tul::TokenProfileType::Corporate || type == tul::TokenProfileType::PKCS15;
        // Older firmware can't hold our profiles.
        if (device->IsFirmwareOlderThan({1, 2, 1})) {
            return Fail("firmware version to low, firmware revision of 1.2.1 or greater is required");
        }
        if (hasProfile_) return Step::GoOn;

        // Without a profile to erase, the PIN is tried before the dialog.
        adminPin_ =
            GetPrompts().AskText({.caption = "Create Token Profile", .message = kAdministratorPin, .masked = true});
        if (adminPin_.empty()) return Step::Cancelled;
        try {
            const AdministratorLogin login(*device, adminPin_);
        } catch (const tul::Exception&) {
            // Every failed login ends the command as a wrong PIN does, before anything is written.
            return Fail("PIN required");
        }
        return Step::GoOn;
    }

    bool HasProfile() override { return hasProfile_; }

    Step AskEraseSecret(Blob& secret) override {
        const Step step = AskSecret(kAdministratorPin, secret);
        adminPin_ = secret;
        return step;
    }

    void Erase(const Blob& secret) override { CreateCardOS<PlusID60OS>()->Erase_Profile(secret); }

    Step AskParameters() override {
        const std::optional<ProfileEntries> entries =
            GetPrompts().GetDialogs().AskProfile(PlusID60CreateProfileDlg({kCorporateProfile, kPkcs15Profile}));
        if (!entries) return Step::Cancelled;
        entries_ = *entries;
        if (entries_.IsChecked(ProfileField::UseHardwareSerial)) entries_.Set(ProfileField::SerialNumber, "");
        return Step::GoOn;
    }

    void Install() override {
        const std::unique_ptr<PlusID60OS> device = CreateCardOS<PlusID60OS>();
        const AdministratorLogin login(*device, adminPin_);
        const Blob& serialNumber = entries_[ProfileField::SerialNumber];
        const std::string label(entries_.Text(ProfileField::Label));
        if (entries_.IsProfile(kCorporateProfile)) return device->Install_zrProfile(serialNumber, {}, {}, {}, label);
        device->Install_PKCS15(serialNumber, {}, {}, {}, label);
    }

    bool hasProfile_ = false;
    Blob adminPin_;
    ProfileEntries entries_;
};

}  // namespace

PlusID60ItemData::PlusID60ItemData(tzObject& node, ObjectTree& tree) : qvItemData(node, tree) {
    UseKeyCommands().options.keyPairAlgorithms = [] { return OfferedKeyPairs(PlusID60OS::kKeyLimits); };
}

bool PlusID60ItemData::Login() {
    tzToken* token = GetToken();
    if (!token || !token->GetProfile()) return false;
    const std::optional<Blob> pin = Attempt([&] { return AskLoginPin(*token); });
    GetTree().SelectItem(GetNode());
    if (!pin) return false;
    if (!WhileBusy([&] { return token->verifyPin(*pin); })) return Fail(*token);
    if (!ShowPrivateObjects(*token)) return false;
    RegisterCertificates();
    return true;
}

std::optional<Blob> PlusID60ItemData::AskLoginPin(tzToken& token) {
    PlusID60OS& device = DeviceOf(token);
    tul::PlusIDBioPinGenerator generator(&device);
    PinRequest request{.limits = token.GetPinLimits(PinOwner::User)};
    std::optional<Blob> pin;
    switch (device.GetNativeFactorMode()) {
        case PlusID60OS::kTwoFactor:
            request.mode = PinEntryMode::Biometric;
            request.generator = &generator;
            pin = GetDialogs().AskPin(request);
            break;
        case PlusID60OS::kThreeFactor:
            // The typed PIN counts only after a match, and is not sent without one.
            pin = GetDialogs().AskPin(request);
            if (pin && !generator.GeneratePin()) pin.reset();
            break;
        default:
            return Blob();
    }
    if (!pin) Fail(kBiometricLoginRequired);
    return pin;
}

bool PlusID60ItemData::CreateTokenProfile() {
    return PlusIDProfileCreation(*this).Run();
}

PKCS15PlusID60ItemData::PKCS15PlusID60ItemData(tzObject& node, ObjectTree& tree) : PlusID60ItemData(node, tree) {
    UseKeyCommands().options.commands.erase(Command::SetDefaultContainer);
}

}  // namespace manager
