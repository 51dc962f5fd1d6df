/*
 * Dispatches the commands for a tree item and keeps the tree in step with what the token has read.
 * OnCommand hands a command to the KeyCommands, if they are taken on and list it, or to a method
 * here. The token holds the nodes and the tree's items point to them, so items leave the tree
 * before the token closes or forgets its nodes. Reading failures stay as error texts on the token
 * and nodes, where CloseTokenReadShort finds them afterwards; texts left from earlier work have to
 * be cleared before such a reading.
 */
#include "manager/shell/commands/item_data.h"

#include <algorithm>
#include <vector>

#include "manager/dialogs/csp_info.h"
#include "manager/dialogs/pkcs11_info.h"

namespace manager {

bool tzTreeItemData::OnCommand(Command command) {
    // The text that is left after the dispatch tells a failure from a command that does not apply,
    // so an old one must not remain.
    ClearErrorText();
    // The methods behind Dispatch use the slot without a test and rely on this one.
    if (!GetSlot()) return false;
    if (Attempt([&] { return Dispatch(command); })) return true;
    // A write that the card has failed may have been carried out in part, or whole: the library token knows which. A
    // card that fails its reading too has told the user of its failure already, through the write's error.
    if (!GetErrorText().empty() && ChangesTheCard(command)) {
        // Kept as a copy, because showing the nodes anew can set another error text. If that
        // reading fails too, the write's text is put back, and the user learns of the first
        // failure.
        const std::string error = GetErrorText();
        if (!ShowTokenNodesAnew()) Fail(error);
    }
    return false;
}

// Notes the path to the selected item, takes the token's items out, has the token drop its nodes
// and shows them afresh, then follows the path again. True also means that there was nothing to
// do.
bool tzTreeItemData::ShowTokenNodesAnew() {
    tzSlot& slot = *GetSlot();
    tzToken* token = slot.GetToken();
    if (!token || !token->ListsAnewAfterFailedWrite()) return true;
    // The selection goes back to the item of the same texts, where the token still shows one. Objects may share a
    // label, so each item is also told by the number of siblings of its text before it.
    const auto sameTextBefore = [](const TreeItem& item) {
        // Needs an item with a parent; the loop below stops at the root before it gets here. For
        // siblings "Key", "Certificate", "Key", the last one gives 1 and the others 0.
        const auto& siblings = item.parent->children;
        const auto at = std::ranges::find_if(siblings, [&](const auto& each) { return each.get() == &item; });
        return static_cast<size_t>(
            std::count_if(siblings.begin(), at, [&](const auto& each) { return each->text == item.text; }));
    };
    std::vector<std::pair<std::string, size_t>> selected;
    const TreeItem* slotItem = tree_.FindItem(slot);
    // Climbs from the selection to the reader's item, which is not noted itself. Coming to the
    // root means that the selection lies outside this reader, so the path is dropped and the
    // reader's item is selected in the end.
    for (const TreeItem* item = &tree_.GetSelection(); item && item != slotItem; item = item->parent) {
        if (!item->parent) {
            selected.clear();
            break;
        }
        // Inserting at the front turns the climb into a path from the top down. The second "Key"
        // in a container "A" gives {"A", 0}, {"Key", 1}.
        selected.insert(selected.begin(), {item->text, sameTextBefore(*item)});
    }
    // The order matters: the items go while their nodes still exist, and the token forgets the
    // nodes before they are read again.
    tree_.RemoveTokenNodes(*token);
    token->ForgetNodesToListAnew();
    // Otherwise CloseTokenReadShort below could take the failed write's text for a failure of the
    // new reading and close the token.
    token->ClearErrorText();
    tree_.ShowTokenNodesAnew(slot);
    if (CloseTokenReadShort()) return false;
    const TreeItem* item = tree_.FindItem(slot);
    if (!item) return true;
    for (const auto& [text, before] : selected) {
        // Counts only siblings of the same text, because the right side of && runs only when the
        // texts match. With before = 1, the first match compares 0 and is passed, the second
        // compares 1 and is taken.
        size_t seen = 0;
        const auto child = std::ranges::find_if(
            item->children, [&](const auto& each) { return each->text == text && seen++ == before; });
        // Where the path breaks off, the deepest item found is selected, such as the container of
        // a key that is gone.
        if (child == item->children.end()) break;
        item = child->get();
    }
    if (item && item->object) tree_.SelectItem(*item->object);
    return true;
}

bool tzTreeItemData::Dispatch(Command command) {
    // A command listed in the options goes to the KeyCommands for good: a false from there does
    // not fall through to the switch. An unlisted one that has no case below, such as
    // ImportCertificate, ends as not applicable.
    if (keyCommands_ && keyCommands_->options.commands.contains(command)) return keyCommands_->Run(command);
    // clang-format off
    switch (command) {
        case Command::ExportCertificate:  return ShowOrExportCertificate(&Prompts::ExportCertificate);
        case Command::ShowCertificate:    return ShowOrExportCertificate(&Prompts::ShowCertificate);
        case Command::Delete:             return DeleteContainer();
        case Command::ExportDataValue:    return ExportDataValue();
        case Command::OpenToken:          return OpenToken();
        case Command::Login:              return Login();
        case Command::Logout:             return Logout();
        case Command::DeleteAll:          return DeleteAll();
        case Command::GenerateSecretKey:  return GenerateSecretKey();
        case Command::StoreSecretKey:     return StoreSecretKey();
        case Command::CreateData:         return CreateData();
        case Command::CreateTokenProfile: return CreateTokenProfile();
        case Command::ChangeSOPin:        return ChangePin(PinChangeKind::SOPin);
        case Command::ChangeUserPin:      return ChangePin(PinChangeKind::UserPin);
        case Command::UnlockUserPin:      return ChangePin(PinChangeKind::Unlock);
        case Command::CspInfo:            return ShowCspInfo();
        case Command::Pkcs11Info:         return ShowPkcs11Info();
        case Command::UpdateData:         return UpdateData();
        default:                          return false;
    }
    // clang-format on
}

// Creates the KeyCommands once. Later calls give the same object, so options set by a base class's
// constructor are kept.
KeyCommands& tzTreeItemData::UseKeyCommands() {
    return keyCommands_ ? *keyCommands_ : keyCommands_.emplace(*this);
}

void tzTreeItemData::RegisterCertificates() {
    if (keyCommands_ && keyCommands_->options.offerAtLogin) keyCommands_->RegisterCertificates();
}

tzToken* tzTreeItemData::GetToken() const {
    return GetSlot() ? GetSlot()->GetToken() : nullptr;
}

tzToken& tzTreeItemData::RequireToken() const {
    tzToken* token = GetToken();
    // Attempt in OnCommand turns this into the command's error text.
    if (!token) throw tul::SmartcardException(kTokenNotPresent, "tzTreeItemData::RequireToken");
    return *token;
}

bool tzTreeItemData::OpenTokenWithProgress() {
    if (GetToken()) return true;
    if (GetSlot()->IsTokenPresent()) return Attempt([this] { return OpenToken(); });
    // An empty reader is no failure: what was shown below it is removed and the answer is true.
    tree_.DeleteChildren(*GetSlot());
    return true;
}

namespace {

/// The token and the nodes that it has read, whose reading may have met a failure of the card or reader.
void AddContainerParts(std::vector<Fallible*>& parts, ContainerNode& container) {
    parts.push_back(&container);
    for (tzObject* child : container.GetChildren()) parts.push_back(child);
}

std::vector<Fallible*> ReadParts(tzToken& token) {
    // The token comes first and each container before its children. CloseTokenReadShort reports
    // the first part that met a failure, so this order decides whose text the user sees.
    std::vector<Fallible*> parts = {&token};
    for (const auto& container : token.GetContainers()) AddContainerParts(parts, *container);
    for (const auto& certificate : token.GetCertificates()) parts.push_back(certificate.get());
    for (const auto& data : token.GetDataObjects()) parts.push_back(data.get());
    for (const auto& key : token.GetSecretKeys()) parts.push_back(key.get());
    return parts;
}

}  // namespace

bool tzTreeItemData::CloseTokenReadShort() {
    tzToken* token = GetToken();
    return token && CloseTokenReadShort(*token, ReadParts(*token));
}

bool tzTreeItemData::CloseTokenReadShort(const std::vector<ContainerNode*>& written) {
    tzToken* token = GetToken();
    if (!token) return false;
    std::vector<Fallible*> parts;
    for (ContainerNode* container : written) AddContainerParts(parts, *container);
    return CloseTokenReadShort(*token, parts);
}

bool tzTreeItemData::CloseTokenReadShort(tzToken& token, const std::vector<Fallible*>& parts) {
    // Only a failure of the card or reader counts. A part that has failed for another reason
    // leaves the token open.
    const auto failed = std::ranges::find_if(parts, &Fallible::MetDeviceFailure);
    if (failed == parts.end()) return false;
    // Copied before the token is closed, since the node that holds the text goes with it.
    const std::string error = (*failed)->GetErrorText();
    // No node would show the login any more, and the card would honour it for any program until it is reset.
    if (token.HoldsCardLogin()) token.logOut();
    CloseToken();
    // Fail records the text and gives false; the negation makes it the true that says the token
    // was closed.
    return !Fail(error);
}

bool tzTreeItemData::OpenToken() {
    tzSlot& slot = *GetSlot();
    const ProgressWindow progress(GetPrompts());
    // Also serves to open a token anew: the old one is taken out of the tree and closed before the
    // reader is asked for another.
    CloseToken();
    if (!slot.OpenToken()) {
        // Expanding the reader tries again.
        tree_.ShowTokenNotPresent(slot);
        return Fail(slot);
    }
    tree_.BuildTokenTree(slot);
    // A token whose reading broke off has been closed again by this call, so opening it counts as
    // failed.
    return !CloseTokenReadShort();
}

void tzTreeItemData::CloseToken() {
    tzSlot& slot = *GetSlot();
    // Moves the selection off the nodes that are about to go. The reader stays the enclosing one,
    // so GetSlot gives the same slot afterwards.
    tree_.SelectItem(slot);
    if (!slot.GetToken()) return;
    // Has to come before the slot closes the token, as the items still point to its nodes.
    tree_.ShowTokenNotPresent(slot);
    slot.CloseToken();
    tree_.RefreshSelection();
}

void tzTreeItemData::AddTokenNodes(tzToken& token) {
    const auto addFolder = [this](FolderNode* folder, const auto& nodes) {
        // A token without such a folder shows none of its nodes.
        if (!folder) return;
        tree_.AppendObject(GetSlot(), *folder);
        for (const auto& node : nodes) tree_.AppendObject(folder, *node);
    };
    // What can be read is shown.
    for (const auto read : {&tzToken::ReadContainers, &tzToken::ReadCertificates, &tzToken::ReadDataObjects}) {
        // Each reading has its own Attempt, so a failure in one does not keep the next from
        // running. The results are not used here; OpenToken looks for failures of the card or
        // reader afterwards.
        token.Attempt([&] { return (token.*read)(); });
    }
    addFolder(token.GetCertificateFolder(), token.GetCertificates());
    addFolder(token.GetDataFolder(), token.GetDataObjects());
    addFolder(token.GetSecretKeyFolder(), token.GetSecretKeys());
    for (const auto& container : token.GetContainers()) AddContainerNode(*container);
    // The login can outlast the nodes, as when they are shown anew after a failed write, so the
    // private objects must not wait for another login.
    if (token.IsLoggedIn()) AddPrivateObjects(token);
}

void tzTreeItemData::AddContainerNode(ContainerNode& container) {
    // A write may finish a container that shows already.
    if (!tree_.FindItem(container)) tree_.AppendObject(GetSlot(), container);
    AddContainerChildren(container);
}

// Adds what is missing and neither removes nor refreshes what is shown, so it can be called again
// for the same container.
void tzTreeItemData::AddContainerChildren(ContainerNode& container) {
    for (tzObject* child : container.GetChildren()) {
        if (!tree_.FindItem(*child)) tree_.AppendObject(&container, *child);
    }
}

void tzTreeItemData::ForgetReadFailures(tzToken& token) {
    for (Fallible* part : ReadParts(token)) part->ClearErrorText();
}

bool tzTreeItemData::ShowPrivateObjects(tzToken& token) {
    // Only what this reading meets counts.
    ForgetReadFailures(token);
    AddPrivateObjects(token);
    return !CloseTokenReadShort();
}

// Adds to the tree what a login opens up. Failures do not stop it; the caller judges the reading
// as a whole.
void tzTreeItemData::AddPrivateObjects(tzToken& token) {
    std::optional<std::string> secretKeyError;
    {
        const BusyCursor busy(GetPrompts());
        // Read only if the first reading left no certificate folder; otherwise the certificates
        // would be appended a second time.
        if (!token.GetCertificateFolder() && token.Attempt([&] { return token.ReadCertificates(); })) {
            if (FolderNode* folder = token.GetCertificateFolder()) tree_.AppendObject(GetSlot(), *folder);
            for (const auto& node : token.GetCertificates()) tree_.AppendObject(token.GetCertificateFolder(), *node);
        }
        // A failure of the card or reader closes the token, which tells it.
        if (!token.Attempt([&] { return token.ReadSecretKeys(); }) && !token.MetDeviceFailure()) {
            secretKeyError = token.GetErrorText();
        }
        // Runs after a failed reading as well, so the keys that were read before the failure still
        // show.
        for (const auto& key : token.GetSecretKeys()) tree_.AppendObject(token.GetSecretKeyFolder(), *key);
        for (const auto& container : token.GetContainers()) {
            token.ReadContainerKeys(*container);
            AddContainerChildren(*container);
        }
        for (const auto& data : token.GetDataObjects()) tree_.RefreshItem(*data);
    }
    // Waits for the block above to end, so that the busy cursor is gone when the message appears.
    if (secretKeyError) GetPrompts().ShowError(*secretKeyError);
}

bool tzTreeItemData::ShowCspInfo() {
    // The busy cursor lasts only for the query and has ended before the dialog opens. No result
    // means a failure, whose reason the slot holds.
    const auto info = WhileBusy([this] { return GetSlot()->GetCspInfo(); });
    if (!info) return Fail(*GetSlot());
    GetDialogs().ShowCspInfo(*info);
    return true;
}

bool tzTreeItemData::ShowPkcs11Info() {
    const auto info = WhileBusy([this] { return GetSlot()->GetPkcs11Info(); });
    if (!info) return Fail(*GetSlot());
    GetDialogs().ShowPkcs11Info(*info);
    return true;
}

}  // namespace manager
