#pragma once

#include <map>

#include <wx/treectrl.h>

#include "manager/shell/tree/object_tree.h"

namespace manager {

class tzManagerFrame;

/// The tree on the left of the main window. It owns the ObjectTree, mirrors it and tells it what the user does.
class tzManTreeCtrl : public wxTreeCtrl, private TreeView {
public:
    static constexpr wxWindowID kId = 1002;

    tzManTreeCtrl(wxWindow* parent, tzManagerFrame& frame, const Families& families, Prompts& prompts);
    ~tzManTreeCtrl() override;

    ObjectTree& GetObjectTree() { return *tree_; }

    /// Appends the node's popup menu: each entry enabled as far as the node allows it now, since the chosen command
    /// runs without being asked about again.
    static void FillPopupMenu(wxMenu& menu, tzObject& node);

private:
    void AddItem(TreeItem& item) override;
    void UpdateItem(const TreeItem& item) override;
    void RemoveItem(const TreeItem& item) override;
    void SetExpanded(const TreeItem& item, bool expanded) override;
    void SetSelection(const TreeItem& item) override;
    void ShowParams(std::span<const Param> params) override;
    void UpdateMenus(tzObject& node) override;
    void DisableMenuBarCommands(std::span<const manager::Command> commands) override;
    void ShowNotice(const std::string& text) override;
    void WakeUp() override;

    /// The item of an event that the user has caused; null for any other event.
    TreeItem* UsersItem(const wxTreeEvent& event) const;
    void OnSelChanging(wxTreeEvent& event);
    void OnSelChanged(wxTreeEvent& event);
    void OnItemExpanded(wxTreeEvent& event);
    void OnRightClick(wxTreeEvent& event);
    void OnDoubleClick(wxTreeEvent& event);

    tzManagerFrame& frame_;
    std::map<const TreeItem*, wxTreeItemId> ids_;
    std::unique_ptr<ObjectTree> tree_;
    /// While the control is made to follow the ObjectTree.
    bool mirroring_ = false;
};

}  // namespace manager
