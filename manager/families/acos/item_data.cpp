#include "manager/families/acos/item_data.h"

#include "manager/families/acos/profile_creation.h"
#include "manager/families/acos/token.h"
#include "manager/families/acos/trust.h"

namespace manager {

ACzrItemData::ACzrItemData(tzObject& node, ObjectTree& tree) : qvItemData(node, tree) {
    KeyCommandOptions& options = UseKeyCommands().options;
    options.keyPairAlgorithms = [this] { return GetKeyPairAlgorithms(); };
    options.privateKeyTest = &TestRsaOrEcKey;
}

bool ACzrItemData::CreateTokenProfile() {
    return AcosProfileCreation(*this).Run();
}

KeyAlgorithmTable ACzrItemData::GetKeyPairAlgorithms() const {
    const auto* token = dynamic_cast<const ACzrToken*>(GetToken());
    if (!token) throw tul::SmartcardException(kUnsupportedFunction, "ACzrItemData::GetKeyPairAlgorithms");
    return OfferedKeyPairs(token->GetKeyLimits());
}

namespace {

constexpr char kUnsupportedHere[] = "Unsupported function for this token profile.";

}  // namespace

ACOStrustItemData::ACOStrustItemData(tzObject& node, ObjectTree& tree) : tzTreeItemData(node, tree) {
    KeyCommandOptions& options = UseKeyCommands().options;
    options.commands = {Command::RegisterCertificate, Command::RequestCertificate, Command::CheckPrivateKey};
    options.offerAtLogin = false;
    options.privateKeyTest = &qvItemData::TestRsaOrEcKey;
    // Each key has the PIN of its own container.
    options.prepareKey = [](tul::IKey& /*key*/, Command /*command*/) { return true; };
}

bool ACOStrustItemData::Dispatch(Command command) {
    switch (command) {
        case Command::CreateSelfSignedCertificate:
        case Command::Delete:
        case Command::ImportCertificate:
        case Command::UpdateData:
        case Command::GenerateKeyPair:
            return Fail(kUnsupportedHere);
        case Command::CreateTokenProfile:
            return false;
        default:
            return tzTreeItemData::Dispatch(command);
    }
}

void ACOStrustItemData::RefreshNode() {
    tzTreeItemData::RefreshNode();
    static constexpr Command kContainerCommands[] = {Command::RegisterCertificate,
                                                     Command::RequestCertificate,
                                                     Command::CreateSelfSignedCertificate,
                                                     Command::Login,
                                                     Command::ImportCertificate,
                                                     Command::ChangeSOPin,
                                                     Command::ChangeUserPin,
                                                     Command::UnlockUserPin};
    GetTree().DisableMenuBarCommands(kContainerCommands);
}

ACOStrustContainer* ACOStrustItemData::SelectedContainer() const {
    return GetSelected<ACOStrustContainer>(TypeName::Container);
}

bool ACOStrustItemData::Login() {
    tzToken& token = RequireToken();
    const std::optional<Blob> pin = GetDialogs().AskPin(MakePinRequest(token));
    if (!pin) return Fail("PIN required");
    ACOStrustContainer* container = SelectedContainer();
    if (!container) return false;

    GetTree().SelectItem(*container);
    if (!WhileBusy([&] { return container->Attempt([&] { container->LogIn(*pin); }); })) return Fail(*container);
    // Only what this reading meets counts; a failure of the card or reader on the way closes the token, which tells it.
    ForgetReadFailures(token);
    WhileBusy([&] {
        token.ReadContainerKeys(*container);
        AddContainerChildren(*container);
    });
    if (CloseTokenReadShort()) return false;
    // The card holds one login at a time in the tree's eyes: the other container's key nodes go.
    for (const auto& other : token.GetContainers()) {
        auto* trust = dynamic_cast<ACOStrustContainer*>(other.get());
        if (!trust || trust == container || !trust->IsContainerLoggedIn()) continue;
        trust->LogOut();
        for (const KeyPair& pair : trust->GetPairs()) {
            if (pair.privateKey) GetTree().Delete(*pair.privateKey);
        }
        trust->ReleasePrivateKeyNodes();
    }
    return true;
}

bool ACOStrustItemData::Logout() {
    tzToken& token = RequireToken();
    if (!token.logOut()) return Fail(token);
    ACOStrustContainer* container = SelectedContainer();
    if (!container) return false;
    container->LogOut();
    for (const KeyPair& pair : container->GetPairs()) {
        if (pair.privateKey) GetTree().Delete(*pair.privateKey);
    }
    container->ReleasePrivateKeyNodes();
    GetTree().SelectItem(*container);
    return true;
}

bool ACOStrustItemData::ChangePin(PinChangeKind kind) {
    tzToken& token = RequireToken();
    ACOStrustContainer* container = SelectedContainer();
    if (!container) return false;
    PinChangeRequest request{.kind = kind,
                             .limits = token.GetPinLimits(kind == PinChangeKind::SOPin ? PinOwner::SO : PinOwner::User),
                             .mode = PinEntryMode::Hexadecimal};
    const std::optional<PinChange> change = GetDialogs().AskPinChange(request);
    if (!change) return true;

    const bool done = WhileBusy([&] {
        return container->Attempt([&] {
            tul::ITokenKey& key = container->GetKey();
            if (kind == PinChangeKind::SOPin) {
                container->GetUnblockingPin().ChangePin(change->oldPin, change->newPin);
            } else if (kind == PinChangeKind::Unlock) {
                tul::ITokenPIN& soPin = container->GetUnblockingPin();
                key.GetPIN().UnlockPin(soPin, change->oldPin, change->newPin);
            } else {
                key.GetPIN().ChangePin(change->oldPin, change->newPin);
            }
            // The card keeps the PIN that the change verified; only a container that is logged in may keep its own.
            token.GetCardToken().ResetSecurityState();
            container->LogInAgain(kind == PinChangeKind::SOPin ? std::nullopt : std::optional(change->newPin));
        });
    });
    if (!done) return Fail(*container);
    GetPrompts().ShowInfo(kind == PinChangeKind::SOPin    ? "The SO PIN has been changed successfully."
                          : kind == PinChangeKind::Unlock ? "The PIN has been unlocked successfully."
                                                          : "The PIN has been changed successfully.");
    return true;
}

ACOSeduItemData::ACOSeduItemData(tzObject& node, ObjectTree& tree) : tzTreeItemData(node, tree) {
    KeyCommandOptions& options = UseKeyCommands().options;
    options.commands = {Command::RegisterCertificate, Command::RequestCertificate, Command::CreateSelfSignedCertificate,
                        Command::CheckPrivateKey, Command::ImportCertificate};
    // Registering is the user's own command; a bundle gives its first certificate.
    options.offerAtLogin = false;
    options.offerAfterImport = false;
    options.importWholeBundle = false;
    // The card keeps a certificate only in its key's slot.
    options.importsOnlyBesideKeys = true;
}

bool ACOSeduItemData::Dispatch(Command command) {
    // The card has no SO PIN to change here, and no profile to create.
    if (command == Command::ChangeSOPin || command == Command::CreateTokenProfile) return false;
    return tzTreeItemData::Dispatch(command);
}

}  // namespace manager
