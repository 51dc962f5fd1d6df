#pragma once

#include "manager/shell/families.h"
#include "manager/shell/nodes/root.h"
#include "manager/shell/prompts.h"
#include "manager/shell/tree/tree_view.h"

namespace manager {

/// The tree of readers, tokens and their objects, its selection, and the way from a user's action to the item data that
/// carries it out. It has no widgets, and all of it runs on the GUI thread.
class ObjectTree {
public:
    /// Holds back the events of cards and readers, so that no node is deleted under a command, a dialog or a menu. When
    /// the outermost one ends, the selection is shown anew and the view is woken up for them.
    class Hold {
    public:
        explicit Hold(ObjectTree& tree) : tree_(tree) { ++tree_.holds_; }
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        ObjectTree& tree_;
    };

    /// All three outlive the tree.
    ObjectTree(const Families& families, TreeView& view, Prompts& prompts);
    ~ObjectTree();

    /// Creates the root and an item for each reader, and follows the readers from then on.
    void FillTree();

    // What the user does. A failure is shown before these return.

    void OnSelChanged(TreeItem& item);
    /// Opens the token of a reader.
    void OnItemExpanded(TreeItem& item);
    /// Offers the command to the enclosing reader's item data, and then to the selected item's.
    void OnMenuCommand(Command command);
    /// The same, but the commands about one object go to the selected item's data first.
    void OnContextCommand(Command command);

    /// Brings the tree up to date with the cards and readers, unless it is held.
    void ApplyEvents();
    bool IsHeld() const { return holds_ > 0; }

    // For the item data.

    Prompts& GetPrompts() const { return prompts_; }

    TreeItem& GetRootItem() const { return *rootItem_; }
    TreeItem& GetSelection() const { return *selection_; }
    tzObject* GetSelectedObject() const { return selection_->object; }
    tzObject* GetSelectedParentObject() const;
    /// The reader that is selected or encloses the selection, or null.
    tzSlot* GetSelectedSlot() const;
    tzTreeItemData* GetSelectedSlotItemData() const;
    /// Null if the node is not shown.
    TreeItem* FindItem(const tzObject& node) const;

    // An item is named by its node. Where that is not shown, nothing happens.

    /// Shows the node, with item data of its family, as the last child of `parent`, and expands that.
    void AppendObject(const tzObject* parent, tzObject& node);
    /// Takes the node and all below it out of the tree; the nodes themselves stay. If the selection goes with them, it
    /// moves to the parent.
    void Delete(const tzObject& node);
    void DeleteChildren(const tzObject& node);
    void SelectItem(const tzObject& node);
    /// Reads the node's text, image and weight again.
    void RefreshItem(tzObject& node);
    /// Shows the selected node's rows and menus anew, which otherwise happens when the command ends.
    void RefreshSelection();
    /// For the item data's RefreshNode: leaves the commands to the popup menus, until the selection is shown anew.
    void DisableMenuBarCommands(std::span<const Command> commands) { view_.DisableMenuBarCommands(commands); }

    /// Shows the reader's open token, with new item data for the reader.
    void BuildTokenTree(tzSlot& slot);
    /// Cuts the reader's item back to the placeholder.
    void ShowTokenNotPresent(tzSlot& slot);
    /// Leaves only the token's empty folders.
    void RemoveTokenNodes(const tzToken& token);
    /// Shows the reader's open token as it reads the card now, with the reader's item data as it is.
    void ShowTokenNodesAnew(tzSlot& slot);
    void HidePrivateObjects(tzToken& token);

private:
    TreeItem& AddItem(TreeItem* parent, tzObject* node);
    void DeleteItem(TreeItem& item);
    void DeleteChildItems(TreeItem& item);
    void RenewItemData(TreeItem& item);
    void Offer(Command command, const TreeItem* first);
    TreeItem* GetSelectedSlotItem() const;

    void Apply(const EventQueue::Event& event);
    void OnCardInserted(tzSlot& slot);
    void OnCardRemoved(tzSlot& slot);
    void RebuildReaders();
    void AddReaderItem(tzSlot& slot);
    void ShowReaderNotice();

    const Families& families_;
    TreeView& view_;
    Prompts& prompts_;
    int holds_ = 0;

    // Each of these points into those before it.
    EventQueue events_;
    std::unique_ptr<tzManager> root_;
    std::unique_ptr<TreeItem> rootItem_;
    TreeItem* selection_ = nullptr;
};

}  // namespace manager
