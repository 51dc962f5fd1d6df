// The item data's commands for logging in and out and for changing PINs.

#include "lib/cards/token/scard_token.h"
#include "manager/shell/commands/item_data.h"
#include "manager/shell/pin_settings.h"

namespace manager {
namespace {

PinOwner OwnerOf(PinChangeKind kind) {
    return kind == PinChangeKind::SOPin ? PinOwner::SO : PinOwner::User;
}

const char* SuccessText(PinChangeKind kind) {
    if (kind == PinChangeKind::SOPin) return "The SO PIN has been changed successfully.";
    return kind == PinChangeKind::Unlock ? "The PIN has been unlocked successfully."
                                         : "The PIN has been changed successfully.";
}

}  // namespace

PinRequest tzTreeItemData::MakePinRequest(const tzToken& token) {
    const PinSettings settings = ReadPinSettings();
    const bool onPad = settings.usePinpad && ProbePinPad(token) != PinPadLevel::None;
    return {.mode = onPad ? PinEntryMode::PinPad : settings.pinType, .limits = token.GetPinLimits(PinOwner::User)};
}

bool tzTreeItemData::Login() {
    tzToken& token = RequireToken();
    const std::optional<Blob> pin = GetDialogs().AskPin(MakePinRequest(token));
    if (!pin) return Fail("PIN required");

    tree_.SelectItem(node_);
    if (!WhileBusy([&] { return token.verifyPin(*pin); })) return Fail(token);
    if (!ShowPrivateObjects(token)) return false;
    RegisterCertificates();
    return true;
}

bool tzTreeItemData::Logout() {
    tzToken& token = RequireToken();
    // The token forgets the login even when the card fails to end it.
    const bool loggedOut = token.logOut();
    tree_.SelectItem(node_);
    tree_.HidePrivateObjects(token);
    return loggedOut || Fail(token);
}

PinChangeRequest tzTreeItemData::MakePinChangeRequest(const tzToken& token, PinChangeKind kind) {
    const PinSettings settings = ReadPinSettings();
    const PinPadLevel level = ProbePinPad(token);
    // Unlike a login, this uses a pad of the first kind whatever the setting.
    const bool onPad = level == PinPadLevel::StartAndFinish || (settings.usePinpad && level == PinPadLevel::Direct);
    return {.kind = kind,
            .limits = token.GetPinLimits(OwnerOf(kind)),
            .mode = onPad ? PinEntryMode::PinPad : settings.pinType,
            .usePinRules = settings.usePinRules};
}

bool tzTreeItemData::ApplyPinChange(tzToken& token, PinChangeKind kind, const PinChange& change) {
    const bool done = kind == PinChangeKind::Unlock ? token.unlockUserPIN(change.oldPin, change.newPin)
                                                    : token.changePIN(change.oldPin, change.newPin, OwnerOf(kind));
    return done || Fail(token);
}

bool tzTreeItemData::ChangePin(PinChangeKind kind) {
    tzToken& token = RequireToken();
    const std::optional<PinChange> change = GetDialogs().AskPinChange(MakePinChangeRequest(token, kind));
    if (!change) return true;

    if (!WhileBusy([&] { return ApplyPinChange(token, kind, *change); })) {
        // The refusal is what the user is told: should the card fail to forget the PINs too, its next reset does.
        token.EndLoginsOfPinChange();
        tree_.SelectItem(*GetSlot());
        return false;
    }
    ConcludePinChange(token, kind, *change);
    // The PIN is changed all the same.
    if (!token.EndLoginsOfPinChange()) GetPrompts().ShowError(token.GetErrorText());
    return true;
}

void tzTreeItemData::ConcludePinChange(tzToken& token, PinChangeKind kind, const PinChange& change) {
    GetPrompts().ShowInfo(SuccessText(kind));
    try {
        if (token.GetProfile() && !change.isLocalPinChosen) RecordPinChange(*token.GetProfile(), kind, change.newPin);
    } catch (const tul::SmartcardException& error) {
        // The PIN is changed all the same; but the note is not, and a wrong user PIN has cost a try.
        GetPrompts().ShowError(error.what());
    }
}

/// Some cards note whether a PIN is still the one that they were issued with. Writing that note needs the user PIN.
void tzTreeItemData::RecordPinChange(tul::SCardToken& profile, PinChangeKind kind, const Blob& newPin) {
    const bool ofSOPin = kind == PinChangeKind::SOPin;
    if (ofSOPin ? !profile.MustChangeSOPin() : !profile.MustChangeUserPin()) return;
    const Blob userPin =
        ofSOPin
            ? GetPrompts().AskText(
                  {.caption = "Please enter User PIN", .message = "In order to change SO PIN status", .masked = true})
            : newPin;
    if (userPin.empty()) return;
    {
        // The note is a write of the card's files.
        const ProgressWindow progress(GetPrompts());
        profile.VerifyUserPin(userPin);
        if (ofSOPin) {
            profile.SetSOPinChanged();
        } else {
            profile.SetUserPinChanged();
        }
    }
    tree_.SelectItem(*GetSlot());
}

}  // namespace manager
