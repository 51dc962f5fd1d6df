#pragma once

#include <deque>

#include <wx/frame.h>
#include <wx/infobar.h>

#include "manager/shell/windows/list_ctrl.h"
#include "manager/shell/windows/tree_ctrl.h"
#include "manager/shell/windows/window_prompts.h"

namespace manager {

/// The main window: the menus, the tree and the property list.
class tzManagerFrame : public wxFrame {
public:
    /// The tables outlive the window.
    tzManagerFrame(const wxString& title, const wxPoint& position, const wxSize& size, const Families& families);

    /// Looks for the readers. Call it once, when the window is shown.
    void InitTree();

    tzListCtrl& GetPropertyList() const { return *list_; }
    /// Puts the node's entries at the top of the Token menu, in place of those of the node before, and enables every
    /// menu entry as the node says.
    void UpdateMenus(tzObject& node);
    /// After that: disables these entries, wherever they are in the menu bar.
    void DisableMenuBarCommands(std::span<const Command> commands);
    /// Shows a message above the tree, or with an empty one removes it.
    void ShowNotice(const wxString& text);

private:
    void CreateMenus();
    /// Adds the node's Token menu entries that the menu lacks, and a separator if the menu has none.
    void AddNodeEntries(const tzObject& node);
    /// Takes out what AddNodeEntries added, and the menu's first separator.
    void RemoveNodeEntries();
    void OnCommand(wxCommandEvent& event);
    /// Runs the chosen commands in their order, each once the window is free of the one before.
    void RunWaitingCommands();
    void Run(Command command);
    void OnClose(wxCloseEvent& event);
    void OnManual();

    WindowPrompts prompts_{*this};
    wxInfoBar* notice_;
    tzManTreeCtrl* tree_;
    tzListCtrl* list_;
    wxMenu* tokenMenu_ = nullptr;
    /// The node whose entries the Token menu shows, only to be compared, and its entries then.
    const tzObject* menuNode_ = nullptr;
    std::vector<Command> menuNodeEntries_;
    /// The items that were added for it.
    std::vector<wxMenuItem*> nodeItems_;
    std::deque<Command> waiting_;
};

}  // namespace manager
