/*
 * Mirrors an ObjectTree in a wxTreeCtrl and reports the user's selections, expansions and commands
 * back to it. Calls from the ObjectTree come in through the TreeView overrides, which look up the
 * control's item in ids_. Events go the other way, through the ItemLink stored with the item.
 * While items are expanded, collapsed, selected or deleted from code, mirroring_ is raised, and
 * UsersItem then hides the resulting events from the handlers.
 */
#include "manager/shell/windows/tree_ctrl.h"

#include <wx/menu.h>

#include "manager/shell/windows/frame.h"
#include "manager/shell/windows/icons.h"
#include "manager/shell/windows/texts.h"

namespace manager {
namespace {

// Leads from an item of the control back to its TreeItem. The control owns and deletes the link
// but not the TreeItem, which has to live as long as the link is used.
struct ItemLink : wxTreeItemData {
    explicit ItemLink(TreeItem& linked) : item(linked) {}
    TreeItem& item;
};

/// Sets a flag until the end of the scope.
class Raised {
public:
    explicit Raised(bool& flag) : flag_(flag) { flag_ = true; }
    // Writes false, not the earlier value, so two of these on the same flag must not be nested.
    ~Raised() { flag_ = false; }

private:
    bool& flag_;
};

}  // namespace

tzManTreeCtrl::tzManTreeCtrl(wxWindow* parent, tzManagerFrame& frame, const Families& families, Prompts& prompts)
    : wxTreeCtrl(parent, kId, wxDefaultPosition, wxDefaultSize, wxTR_DEFAULT_STYLE | wxTR_LINES_AT_ROOT),
      frame_(frame),
      tree_(std::make_unique<ObjectTree>(families, static_cast<TreeView&>(*this), prompts)) {
    SetImages(TreeIcons());
    Bind(wxEVT_TREE_SEL_CHANGING, &tzManTreeCtrl::OnSelChanging, this);
    Bind(wxEVT_TREE_SEL_CHANGED, &tzManTreeCtrl::OnSelChanged, this);
    Bind(wxEVT_TREE_ITEM_EXPANDED, &tzManTreeCtrl::OnItemExpanded, this);
    Bind(wxEVT_TREE_ITEM_MENU, &tzManTreeCtrl::OnRightClick, this);
    Bind(wxEVT_TREE_ITEM_ACTIVATED, &tzManTreeCtrl::OnDoubleClick, this);
}

tzManTreeCtrl::~tzManTreeCtrl() {
    // Deleting the items can cause selection events, which the handlers ignore while the flag is
    // up.
    const Raised mirroring(mirroring_);
    DeleteAllItems();
    // Ends the monitor threads while they can still call WakeUp.
    tree_.reset();
}

void tzManTreeCtrl::AddItem(TreeItem& item) {
    // A parent has to be added before its children, since at() throws for an unknown one. An item
    // without a parent becomes the root, and the control takes only one.
    const wxTreeItemId id = item.parent ? AppendItem(ids_.at(item.parent), {}) : AddRoot({});
    SetItemData(id, new ItemLink(item));
    ids_[&item] = id;
    UpdateItem(item);
}

void tzManTreeCtrl::UpdateItem(const TreeItem& item) {
    const wxTreeItemId id = ids_.at(&item);
    SetItemText(id, ToWxString(item.text));
    // The number of the Image is the index of the icon, so TreeIcons has to keep the order of the
    // enum.
    SetItemImage(id, static_cast<int>(item.image));
    SetItemBold(id, item.bold);
}

void tzManTreeCtrl::RemoveItem(const TreeItem& item) {
    const Raised mirroring(mirroring_);
    // Takes the entry out of ids_ and deletes the control's item in one step. The item must have
    // been added, as an empty node handle has no mapped value. The control deletes children along
    // with their parent, while only this one entry leaves ids_, so children have to be removed
    // first.
    Delete(ids_.extract(&item).mapped());
}

void tzManTreeCtrl::SetExpanded(const TreeItem& item, bool expanded) {
    const Raised mirroring(mirroring_);
    expanded ? Expand(ids_.at(&item)) : Collapse(ids_.at(&item));
}

void tzManTreeCtrl::SetSelection(const TreeItem& item) {
    const Raised mirroring(mirroring_);
    SelectItem(ids_.at(&item));
}

void tzManTreeCtrl::ShowParams(std::span<const Param> params) {
    frame_.GetPropertyList().ShowParams(params);
}

void tzManTreeCtrl::UpdateMenus(tzObject& node) {
    frame_.UpdateMenus(node);
}

void tzManTreeCtrl::DisableMenuBarCommands(std::span<const manager::Command> commands) {
    frame_.DisableMenuBarCommands(commands);
}

void tzManTreeCtrl::ShowNotice(const std::string& text) {
    frame_.ShowNotice(Translated(text));
}

void tzManTreeCtrl::WakeUp() {
    // CallAfter only queues the call, so a monitor thread returns at once and ApplyEvents runs
    // later in the event loop of the main thread. Calls still queued when the control is destroyed
    // are dropped.
    CallAfter([this] { tree_->ApplyEvents(); });
}

TreeItem* tzManTreeCtrl::UsersItem(const wxTreeEvent& event) const {
    if (mirroring_ || !event.GetItem().IsOk()) return nullptr;
    // The cast relies on AddItem, which gives the items it creates an ItemLink as their data.
    return &static_cast<ItemLink*>(GetItemData(event.GetItem()))->item;
}

/// Typing a letter finds items below closed readers too. The control would expand the reader to select its "Token not
/// present.", which that very expansion deletes.
void tzManTreeCtrl::OnSelChanging(wxTreeEvent& event) {
    const TreeItem* item = UsersItem(event);
    if (item && !item->object && !IsExpanded(GetItemParent(event.GetItem()))) event.Veto();
}

void tzManTreeCtrl::OnSelChanged(wxTreeEvent& event) {
    if (TreeItem* item = UsersItem(event)) tree_->OnSelChanged(*item);
}

void tzManTreeCtrl::OnItemExpanded(wxTreeEvent& event) {
    if (TreeItem* item = UsersItem(event)) tree_->OnItemExpanded(*item);
}

void tzManTreeCtrl::FillPopupMenu(wxMenu& menu, tzObject& node) {
    for (const MenuEntry& entry : node.GetPopupMenu()) {
        if (entry.command == manager::Command::Separator) {
            menu.AppendSeparator();
        } else if (!entry.label.empty()) {
            // The command's number doubles as the menu id, which OnRightClick casts back to a
            // Command. An entry without a label that is no separator is left out.
            menu.Append(static_cast<int>(entry.command), Translated(entry.label))
                ->Enable(node.IsCommandEnabled(entry.command));
        }
    }
}

void tzManTreeCtrl::OnRightClick(wxTreeEvent& event) {
    const TreeItem* item = UsersItem(event);
    if (!item || !item->object) return;
    tzObject& node = *item->object;

    wxMenu menu;
    FillPopupMenu(menu, node);
    if (menu.GetMenuItemCount() == 0) return;

    // Lives to the end of the function, so it covers the selection, the open menu and the chosen
    // command.
    const ObjectTree::Hold hold(*tree_);
    // OnContextCommand is told the command but not the node, so the clicked node has to be
    // selected first.
    tree_->SelectItem(node);
    const int chosen = GetPopupMenuSelectionFromUser(menu, event.GetPoint());
    if (chosen != wxID_NONE) tree_->OnContextCommand(static_cast<manager::Command>(chosen));
}

void tzManTreeCtrl::OnDoubleClick(wxTreeEvent& event) {
    const TreeItem* item = UsersItem(event);
    // Skip leaves the control its own handling of a double click on anything but a certificate.
    if (!item || !item->object || item->object->GetTypeName() != TypeName::Certificate) return event.Skip();
    tree_->SelectItem(*item->object);
    tree_->OnContextCommand(manager::Command::ShowCertificate);
}

}  // namespace manager
