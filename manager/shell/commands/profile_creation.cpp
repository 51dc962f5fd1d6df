#include "manager/shell/commands/profile_creation.h"

#include "lib/cards/configuration.h"

namespace manager {

bool ProfileCreation::Run() {
    return itemData_.Attempt([this] {
        Step step = Prepare();
        if (step == Step::GoOn && HasProfile()) step = EraseProfile();
        if (step == Step::GoOn) step = AskParameters();
        if (step == Step::GoOn) step = InstallProfile();
        return step == Step::GoOn ? itemData_.OpenToken() : step == Step::Cancelled;
    });
}

ProfileCreation::Step ProfileCreation::EraseProfile() {
    Blob secret;
    if (const Step step = AskEraseSecret(secret); step != Step::GoOn) return step;
    const ProgressWindow progress(GetPrompts());
    if (!itemData_.Attempt([&] { Erase(secret); })) {
        // The token stays open while the card keeps its profile, or can't say; one that the erasure has taken shows
        // as it is.
        bool kept = true;
        itemData_.Attempt([&] { kept = HasProfile(); });
        if (!kept) ShowWhatTheCardHolds();
        return Fail("Cannot erase Profile.");
    }
    itemData_.CloseToken();
    return Step::GoOn;
}

ProfileCreation::Step ProfileCreation::InstallProfile() {
    const ProgressWindow progress(GetPrompts());
    itemData_.CloseToken();
    if (itemData_.Attempt([this] { Install(); })) return Step::GoOn;
    ShowWhatTheCardHolds();
    if (KeepsInstallError()) return Step::Failed;
    return Fail("Cannot create Profile\n(wrong token or token absent?)");
}

void ProfileCreation::ShowWhatTheCardHolds() {
    // The card may hold part of the profile, which the next profile erases; the reason stays that of the failure.
    const std::string reason = itemData_.GetErrorText();
    itemData_.OpenToken();
    itemData_.Fail(reason);
}

ProfileCreation::Step ProfileCreation::AskEraseSecret(Blob& secret) {
    return AskSecret("Input card PIN to erase the current profile", secret);
}

ProfileCreation::Step ProfileCreation::AskSecret(const std::string& message, Blob& secret) {
    secret = GetPrompts().AskText({.caption = "Erase profile", .message = message, .masked = true});
    return secret.empty() ? Step::Cancelled : Step::GoOn;
}

uint16_t ProfileCreation::RetryCounter(std::string_view setting, uint16_t usual) {
    return static_cast<uint16_t>(tul::ReadRegistryDword(setting).value_or(usual));
}

ProfileCreation::Step ProfileCreation::Fail(std::string_view reason) {
    itemData_.Fail(reason);
    return Step::Failed;
}

}  // namespace manager
