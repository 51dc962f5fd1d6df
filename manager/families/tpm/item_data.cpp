#include "manager/families/tpm/item_data.h"

#include "lib/cards/configuration.h"
#include "manager/families/tpm/dialogs.h"
#include "manager/shell/pin_settings.h"

namespace manager {
namespace {

constexpr char kTpmOperation[] = "TPM operation in progress";
constexpr char kWrongPassword[] = "Wrong Password";
constexpr char kAttention[] =
    "Attention: You can not use data, encrypted or secured data without these keys.\n"
    "Continue anyway?";

/// The TPM takes any password: its owner and users are not bound by the limits of a card's PINs.
constexpr PinLimits kTpmPasswordLimits{1, 1024};
/// Those of the change dialogs.
constexpr PinLimits kNewTpmPasswordLimits{3, 100};

}  // namespace

Blob PlatformUserPassword() {
    return Blob(tul::ReadRegistryString("TPM_PLATFORM_PASSWORD").value_or("694027"));
}

TSSItemData::TSSItemData(tzObject& node, ObjectTree& tree) : tzTreeItemData(node, tree) {
    KeyCommandOptions& options = UseKeyCommands().options;
    options.commands = {Command::RegisterCertificate};
}

bool TSSItemData::Dispatch(Command command) {
    // clang-format off
    switch (command) {
        case Command::TakeOwnership:         return TakeOwnership();
        case Command::ChangeOwnerPassword:   return ChangeOwnerPassword();
        case Command::CreateTpmUser:         return CreateTPMUser();
        case Command::DeleteTpmUser:         return DeleteTPMUser();
        case Command::TpmUserLogin:          return UserLogin();
        case Command::TpmUserLogout:         return UserLogout();
        case Command::ChangeTpmUserPassword: return ChangeUserPassword();
        case Command::DeleteAllTpmUsers:     return DeleteAllTPMUsers();
        case Command::GenerateKeyPair:       return GenerateKeyPair();
        case Command::ImportPKCS12:          return FindUser() && UseKeyCommands().Run(command);
        default:                             return tzTreeItemData::Dispatch(command);
    }
    // clang-format on
}

TSStzToken* TSSItemData::GetTpmToken() const {
    return dynamic_cast<TSStzToken*>(GetToken());
}

TSSUser* TSSItemData::FindUser() const {
    for (const TreeItem* item = &GetTree().GetSelection(); item && item->object; item = item->parent) {
        if (item->object->GetTypeName() == TypeName::TpmUser) return dynamic_cast<TSSUser*>(item->object);
    }
    return nullptr;
}

void TSSItemData::AddTokenNodes(tzToken& token) {
    auto* tpm = dynamic_cast<TSStzToken*>(&token);
    if (!tpm) return;
    for (const auto& user : tpm->GetUsers()) AddUserNode(*user, true);
    GetTree().SelectItem(*GetSlot());
}

void TSSItemData::AddUserNode(TSSUser& user, bool withData) {
    GetTree().AppendObject(GetSlot(), user);
    if (user.ReadContainers()) {
        for (const auto& container : user.GetContainers()) AddContainerNode(*container);
    }
    if (!withData || !user.ReadDataObjects()) return;
    GetTree().AppendObject(&user, *user.GetDataFolder());
    for (const auto& data : user.GetDataObjects()) GetTree().AppendObject(user.GetDataFolder(), *data);
}

void TSSItemData::AddContainerNode(ContainerNode& container) {
    auto* tpmContainer = dynamic_cast<TSSContainer*>(&container);
    if (!tpmContainer) return;
    GetTree().AppendObject(&tpmContainer->GetUser(), container);
    AddContainerChildren(container);
}

void TSSItemData::RegisterCertificates() {
    TSSUser* user = FindUser();
    if (!user) return;
    for (const auto& container : user->GetContainers()) {
        if (CertificateNode* certificate = container->GetPair().certificate.get()) {
            UseKeyCommands().OfferCertificateRegistration(*certificate, *container);
        }
    }
}

bool TSSItemData::TakeOwnership() {
    TSStzToken* token = GetTpmToken();
    if (!token) return false;
    const std::optional<ProfileEntries> entries = GetDialogs().AskProfile(TSSTakeOwnershipDlg());
    if (!entries) return true;
    const Blob& password = (*entries)[ProfileField::SOPin];
    if (password.empty()) return false;

    bool taken = false;
    {
        const ProgressWindow progress(GetPrompts(), ProgressWindow::kDefaultSeconds, kTpmOperation);
        taken = token->TakeOwnership(password);
    }
    if (!taken) return Fail("Take Ownership failed !");
    GetPrompts().ShowInfo("TPM TakeOwnership successfully.");
    // The new token reads the new status.
    return OpenToken();
}

bool TSSItemData::ChangeOwnerPassword() {
    TSStzToken* token = GetTpmToken();
    if (!token) return false;
    const std::optional<PinChange> change = GetDialogs().AskPinChange(
        {.kind = PinChangeKind::TpmOwner, .limits = kNewTpmPasswordLimits, .mode = ReadPinSettings().pinType});
    if (!change) return true;
    if (!token->ChangeOwnerPassword(change->oldPin, change->newPin)) return Fail(kWrongPassword);
    GetPrompts().ShowInfo("The TPM Owner password has been changed successfully.");
    return true;
}

bool TSSItemData::CreateTPMUser() {
    TSStzToken* token = GetTpmToken();
    if (!token) return false;
    const std::optional<ProfileEntries> entries = GetDialogs().AskProfile(TSSCreateTPMUserDlg());
    if (!entries) return true;

    TSSUser* user = nullptr;
    {
        const ProgressWindow progress(GetPrompts(), ProgressWindow::kDefaultSeconds, kTpmOperation);
        user =
            token->CreateTPMUser(std::string(entries->Text(ProfileField::UserName)), (*entries)[ProfileField::UserPin]);
    }
    if (!user) return Fail(*token);
    // The data folder follows with the next reading of the TPM.
    AddUserNode(*user, false);
    GetTree().SelectItem(*user);
    return true;
}

bool TSSItemData::DeleteTPMUser() {
    TSSUser* user = FindUser();
    if (!user) return false;
    if (!GetPrompts().Confirm(Translate("Delete the TPM User(key) and the protected subkeys for the user: ") +
                              user->GetTPMUser().GetUserName() + "\n" + Translate(kAttention))) {
        return true;
    }
    const BusyCursor busy(GetPrompts());
    GetTree().DeleteChildren(*user);
    if (!Attempt([&] { user->DeleteObject(); })) {
        // The user is still there, and shows again with the next reading of the TPM.
        return false;
    }
    GetTree().Delete(*user);
    user->Release();
    return true;
}

bool TSSItemData::DeleteAllTPMUsers() {
    TSStzToken* token = GetTpmToken();
    if (!token) return false;
    if (!GetPrompts().Confirm(Translate("Delete all TPM User(keys) and all protected subkeys on this system\n") +
                              Translate(kAttention))) {
        return true;
    }
    const BusyCursor busy(GetPrompts());
    for (const auto& user : token->GetUsers()) GetTree().Delete(*user);
    return token->DeleteAllObjects() || Fail(*token);
}

std::optional<std::string> TSSItemData::DeletionQuestion(tzObject& node) {
    const TSSUser* user = FindUser();
    if (!user) return std::nullopt;
    const std::string& name = user->GetTPMUser().GetUserName();
    if (node.GetTypeName() == TypeName::Container) {
        return Translate("Delete a TPM container including subkeys of the user:  ") + name + "\n" +
               Translate(kAttention);
    }
    if (node.GetTypeName() == TypeName::Data) {
        return Translate("Delete a data of the user:  ") + name + "\n" + Translate("Are you sure?");
    }
    return std::nullopt;
}

bool TSSItemData::UserLogin() {
    TSSUser* user = FindUser();
    if (!user || !GetTpmToken()) return false;
    Blob password = PlatformUserPassword();
    if (!user->IsPlatformUser()) {
        const std::optional<Blob> entered =
            GetDialogs().AskPin({.mode = ReadPinSettings().pinType, .limits = kTpmPasswordLimits});
        if (!entered) return Fail("PIN required");
        password = *entered;
    }
    if (!WhileBusy([&] { return user->Login(password); })) return Fail(kWrongPassword);
    for (const auto& container : user->GetContainers()) {
        container->CreatePrivateKeyNodes();
        AddContainerChildren(*container);
    }
    RegisterCertificates();
    GetTree().SelectItem(*user);
    return true;
}

bool TSSItemData::UserLogout() {
    TSSUser* user = FindUser();
    if (!user) return false;
    if (!user->Logout()) return Fail(*user);
    for (const auto& container : user->GetContainers()) {
        if (const auto& key = container->GetPair().privateKey) GetTree().Delete(*key);
    }
    user->ReleasePrivateObjects();
    GetTree().SelectItem(*user);
    return true;
}

bool TSSItemData::ChangeUserPassword() {
    TSSUser* user = FindUser();
    if (!user) return false;
    if (user->IsPlatformUser()) {
        GetPrompts().ShowInfo("The TPM Platform password cannot be changed.");
        return true;
    }
    const std::optional<PinChange> change = GetDialogs().AskPinChange(
        {.kind = PinChangeKind::TpmUser, .limits = kNewTpmPasswordLimits, .mode = ReadPinSettings().pinType});
    if (!change) return true;
    if (!WhileBusy([&] { return user->ChangePassword(change->oldPin, change->newPin); })) return Fail(kWrongPassword);
    GetPrompts().ShowInfo("The TPM user password has been changed successfully.");
    return true;
}

bool TSSItemData::GenerateKeyPair() {
    TSSUser* user = FindUser();
    if (!user) return false;
    const std::optional<KeyChoice> choice = GetDialogs().AskKeyPair(TSSKeyPairGenDlg());
    if (!choice) return true;

    const ProgressWindow progress(GetPrompts(), ProgressWindow::kDefaultSeconds, kTpmOperation);
    TSSContainer* container = user->GenerateKeyPair(choice->index, choice->parameter);
    if (!container) return Fail(*user);
    AddContainerNode(*container);
    return true;
}

ContainerNode* TSSItemData::ImportKeyPair(tzToken& /*token*/, const KeyAndCertificate& pair) {
    TSSUser* user = FindUser();
    TSSContainer* container = user ? user->ImportKeyAndCertificate(pair) : nullptr;
    if (!container && user) Fail(*user);
    return container;
}

}  // namespace manager
