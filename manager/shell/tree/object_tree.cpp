/*
 * Keeps a tree of items that mirrors the nodes of readers and tokens, and passes commands to the
 * item data that can carry them out. Items only point at their nodes, so most changes start by
 * finding an item by its node's address and end by telling the view. The selection is shared by
 * all of this and has to point to a live item, which is why deleting moves it upwards. User
 * actions take a Hold, whose end shows the selected node's rows and menus. Nothing here works
 * before FillTree has made the root.
 */
#include "manager/shell/tree/object_tree.h"

#include "manager/shell/commands/item_data.h"

namespace manager {
namespace {

// Searches depth first and compares addresses, so a placeholder, whose object is null, is never
// found.
TreeItem* Find(TreeItem& item, const tzObject& node) {
    if (item.object == &node) return &item;
    for (const auto& child : item.children) {
        if (TreeItem* found = Find(*child, node)) return found;
    }
    return nullptr;
}

// Needs an item with a node; AddItem gives the placeholder its text itself.
void ReadLooks(TreeItem& item) {
    item.text = item.object->Attempt([&] { return item.object->GetLabel(); });
    item.image = item.object->GetImage();
    const auto* container = dynamic_cast<const ContainerNode*>(item.object);
    item.bold = container && container->IsDefault();
}

}  // namespace

ObjectTree::ObjectTree(const Families& families, TreeView& view, Prompts& prompts)
    : families_(families), view_(view), prompts_(prompts), events_([&view] { view.WakeUp(); }) {}

ObjectTree::~ObjectTree() = default;

// Only notes the selection: the end of the outermost Hold calls RefreshSelection.
void ObjectTree::OnSelChanged(TreeItem& item) {
    const Hold hold(*this);
    selection_ = &item;
}

void ObjectTree::OnItemExpanded(TreeItem& item) {
    auto* slot = dynamic_cast<tzSlot*>(item.object);
    // This test has to come before the Hold below, which would itself make IsHeld true.
    if (!slot || IsHeld()) return;
    const Hold hold(*this);
    SelectItem(*slot);
    // The copy keeps the data alive if opening the token leads to BuildTokenTree, which puts new
    // data into the item.
    const std::shared_ptr<tzTreeItemData> data = item.data;
    if (!data->OpenTokenWithProgress()) prompts_.ShowError(data->GetErrorText());
}

void ObjectTree::OnMenuCommand(Command command) {
    if (const TreeItem* slot = GetSelectedSlotItem()) Offer(command, slot);
}

void ObjectTree::OnContextCommand(Command command) {
    // Relies on the order of Command: what stands before OpenToken goes to the selected item
    // first. A placeholder has no data and takes the menu's way.
    if (selection_->data && command < Command::OpenToken) return Offer(command, selection_);
    OnMenuCommand(command);
}

/// `first` is the selected item or its reader's. The other gets a command that it neither handles nor fails at.
void ObjectTree::Offer(Command command, const TreeItem* first) {
    const TreeItem* selected = selection_;
    const Hold hold(*this);
    // True ends the offering, either because the command was handled or because its error was
    // shown. False with no error text lets the other item try.
    const auto settles = [&](tzTreeItemData& data) {
        if (data.OnCommand(command)) return true;
        if (data.GetErrorText().empty()) return false;
        prompts_.ShowError(data.GetErrorText());
        return true;
    };
    const std::shared_ptr<tzTreeItemData> running = first->data;
    if (settles(*running)) return;
    // The first offer may have changed the tree.
    const TreeItem* second = first == selected ? GetSelectedSlotItem() : selection_;
    // By now `first` may be deleted, so it is compared but not dereferenced. The temporary
    // shared_ptr lasts until the call returns.
    if (second && second != first && second->data) settles(*std::shared_ptr(second->data));
}

tzObject* ObjectTree::GetSelectedParentObject() const {
    return selection_->parent ? selection_->parent->object : nullptr;
}

// Climbs from a key, say, through its container to the reader. Ends with null past the root or at
// an item without a node.
TreeItem* ObjectTree::GetSelectedSlotItem() const {
    for (TreeItem* item = selection_; item && item->object; item = item->parent) {
        if (item->object->GetTypeName() == TypeName::Slot) return item;
    }
    return nullptr;
}

tzSlot* ObjectTree::GetSelectedSlot() const {
    const TreeItem* item = GetSelectedSlotItem();
    return item ? static_cast<tzSlot*>(item->object) : nullptr;
}

tzTreeItemData* ObjectTree::GetSelectedSlotItemData() const {
    const TreeItem* item = GetSelectedSlotItem();
    return item ? item->data.get() : nullptr;
}

TreeItem* ObjectTree::FindItem(const tzObject& node) const {
    return Find(*rootItem_, node);
}

// A null parent makes the item the root, and a null node makes it a placeholder. The item lives on
// the heap, so its address survives growth of the parent's vector. Data and looks are set before
// the view sees it.
TreeItem& ObjectTree::AddItem(TreeItem* parent, tzObject* node) {
    auto owned = std::make_unique<TreeItem>();
    TreeItem& item = *owned;
    item.parent = parent;
    item.object = node;
    if (node) {
        RenewItemData(item);
        ReadLooks(item);
    } else {
        item.text = Translate(kTokenNotPresent);
    }
    (parent ? parent->children.emplace_back() : rootItem_) = std::move(owned);
    view_.AddItem(item);
    return item;
}

void ObjectTree::RenewItemData(TreeItem& item) {
    item.data = families_.tzItemDataFactory(*item.object, *this);
}

void ObjectTree::AppendObject(const tzObject* parent, tzObject& node) {
    TreeItem* item = parent ? FindItem(*parent) : nullptr;
    if (!item) return;
    AddItem(item, &node);
    view_.SetExpanded(*item, true);
}

// Not for the root, as the parent is dereferenced. Children go first, because the view expects a
// childless item; a selection deep below thus climbs one level per deletion until it reaches this
// item's parent.
void ObjectTree::DeleteItem(TreeItem& item) {
    DeleteChildItems(item);
    if (selection_ == &item) {
        selection_ = item.parent;
        view_.SetSelection(*selection_);
    }
    view_.RemoveItem(item);
    // Destroys the item, so the reference is dead afterwards.
    std::erase_if(item.parent->children, [&item](const auto& child) { return child.get() == &item; });
}

void ObjectTree::DeleteChildItems(TreeItem& item) {
    while (!item.children.empty()) DeleteItem(*item.children.back());
}

void ObjectTree::Delete(const tzObject& node) {
    if (TreeItem* item = FindItem(node)) DeleteItem(*item);
}

void ObjectTree::DeleteChildren(const tzObject& node) {
    if (TreeItem* item = FindItem(node)) DeleteChildItems(*item);
}

// Sets the selection itself, since the view does not report this change back.
void ObjectTree::SelectItem(const tzObject& node) {
    TreeItem* item = FindItem(node);
    if (!item) return;
    selection_ = item;
    view_.SetSelection(*item);
}

void ObjectTree::RefreshItem(tzObject& node) {
    TreeItem* item = FindItem(node);
    if (!item) return;
    ReadLooks(*item);
    view_.UpdateItem(*item);
}

void ObjectTree::RefreshSelection() {
    // A placeholder has no node, so the root's rows and menus stand in for it.
    tzObject& node = selection_->object ? *selection_->object : *root_;
    std::vector<Param> params = node.Attempt([&] { return node.GetParams(); });
    std::erase_if(params, [](const Param& param) { return param.value.empty(); });
    view_.ShowParams(params);
    view_.UpdateMenus(node);
    // Has to follow UpdateMenus, which would enable again what RefreshNode disables.
    if (selection_->data) selection_->data->RefreshNode();
}

void ObjectTree::BuildTokenTree(tzSlot& slot) {
    TreeItem* item = FindItem(slot);
    if (!item) return;
    // Selecting the reader first spares the selection from climbing out of the children deleted
    // next.
    SelectItem(slot);
    DeleteChildItems(*item);
    RenewItemData(*item);
    RefreshItem(slot);
    if (tzToken* token = slot.GetToken()) item->data->AddTokenNodes(*token);
}

void ObjectTree::ShowTokenNodesAnew(tzSlot& slot) {
    TreeItem* item = FindItem(slot);
    if (!item) return;
    DeleteChildItems(*item);
    if (tzToken* token = slot.GetToken()) item->data->AddTokenNodes(*token);
}

void ObjectTree::ShowTokenNotPresent(tzSlot& slot) {
    TreeItem* item = FindItem(slot);
    if (!item) return;
    DeleteChildItems(*item);
    // Not AppendObject, which needs a node and would expand the reader.
    AddItem(item, nullptr);
    view_.SetExpanded(*item, false);
}

void ObjectTree::RemoveTokenNodes(const tzToken& token) {
    // A folder may be null. Folders keep their own items and lose the children, while containers
    // go entirely.
    for (const tzObject* folder : {token.GetCertificateFolder(), token.GetDataFolder(), token.GetSecretKeyFolder()}) {
        if (folder) DeleteChildren(*folder);
    }
    for (const auto& container : token.GetContainers()) Delete(*container);
}

// The items go before the token releases its private objects, so that none is left pointing at a
// released node. Containers stay, without their private keys.
void ObjectTree::HidePrivateObjects(tzToken& token) {
    for (const auto& key : token.GetSecretKeys()) Delete(*key);
    for (const auto& container : token.GetContainers()) {
        for (const KeyPair& pair : container->GetPairs()) {
            if (pair.privateKey) Delete(*pair.privateKey);
        }
    }
    token.ReleasePrivateObjects();
    // A private object's label may be shown only during a login.
    for (const auto& data : token.GetDataObjects()) RefreshItem(*data);
}

}  // namespace manager
