#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "manager/shell/nodes/object.h"

namespace manager {

class tzTreeItemData;

/// A line of the tree. Only the ObjectTree changes it.
struct TreeItem {
    TreeItem* parent = nullptr;
    std::vector<std::unique_ptr<TreeItem>> children;

    // Both are null for the placeholder under a reader whose token is not open.
    tzObject* object = nullptr;
    /// A command that runs keeps its item data alive, even if it deletes the item.
    std::shared_ptr<tzTreeItemData> data;

    std::string text;
    Image image = Image::TokenNotPresent;
    bool bold = false;
};

/// Shows an ObjectTree and what goes with its selection. It reports none of these changes back as the user's doing.
class TreeView {
public:
    virtual ~TreeView() = default;

    /// The item is its parent's new last child, or the root.
    virtual void AddItem(TreeItem& item) = 0;
    /// Its text, image or weight has changed.
    virtual void UpdateItem(const TreeItem& item) = 0;
    /// The item has no children any more, and is about to be deleted.
    virtual void RemoveItem(const TreeItem& item) = 0;
    virtual void SetExpanded(const TreeItem& item, bool expanded) = 0;
    virtual void SetSelection(const TreeItem& item) = 0;

    virtual void ShowParams(std::span<const Param> params) = 0;
    /// Puts the node's entries into the Token menu, in place of earlier ones, and enables all menus by its rules.
    virtual void UpdateMenus(tzObject& node) = 0;
    /// Disables these entries of the menu bar, whatever the node's rules say, until the next UpdateMenus. Popup menus
    /// keep them.
    virtual void DisableMenuBarCommands(std::span<const Command> commands) = 0;
    /// A message, in English, that stays until an empty one replaces it.
    virtual void ShowNotice(const std::string& text) = 0;

    /// Called on any thread: has the GUI thread run ObjectTree::ApplyEvents soon.
    virtual void WakeUp() = 0;
};

}  // namespace manager
