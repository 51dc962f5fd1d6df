#include "manager/shell/windows/frame.h"

#include <algorithm>

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/utils.h>

#include "manager/shell/pin_timeout.h"
#include "manager/shell/windows/icons.h"
#include "manager/shell/windows/texts.h"
#include "platform/process.h"

namespace manager {
namespace {

constexpr int kPropertyListWidth = 470;
const MenuEntry kSeparator{Command::Separator};

/// Both panes are always there.
class tzSplitterWindow : public wxSplitterWindow {
public:
    explicit tzSplitterWindow(wxWindow* parent)
        : wxSplitterWindow(parent, 1, wxDefaultPosition, wxDefaultSize, wxSP_3DSASH | wxSP_LIVE_UPDATE) {
        SetMinimumPaneSize(FromDIP(50));
    }
};

void Insert(wxMenu& menu, size_t position, const MenuEntry& entry) {
    if (entry.command == Command::Separator) {
        menu.InsertSeparator(position);
    } else {
        menu.Insert(position, static_cast<int>(entry.command), Translated(entry.label));
    }
}

wxMenu* NewMenu(const Menu& entries) {
    auto* menu = new wxMenu;
    for (const MenuEntry& entry : entries) Insert(*menu, menu->GetMenuItemCount(), entry);
    return menu;
}

}  // namespace

tzManagerFrame::tzManagerFrame(const wxString& title, const wxPoint& position, const wxSize& size,
                               const Families& families)
    : wxFrame(nullptr, wxID_ANY, title, position, size), notice_(new wxInfoBar(this)) {
    SetIcons(ProgramIcons());
    SetMinSize(FromDIP(wxSize(480, 280)));

    auto* splitter = new tzSplitterWindow(this);
    tree_ = new tzManTreeCtrl(splitter, *this, families, prompts_);
    list_ = new tzListCtrl(splitter);
    splitter->SplitVertically(tree_, list_, size.x - kPropertyListWidth);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(notice_, wxSizerFlags().Expand());
    column->Add(splitter, wxSizerFlags(1).Expand());
    SetSizer(column);

    CreateMenus();
    // With only its outer size known, GTK first lays the menu bar out in no room at all, and complains.
    SetClientSize(GetClientSize());
    Bind(wxEVT_MENU, &tzManagerFrame::OnCommand, this, static_cast<int>(Command::ExportCertificate),
         static_cast<int>(Command::Exit));
    Bind(wxEVT_CLOSE_WINDOW, &tzManagerFrame::OnClose, this);
    // The first idle moment after a command, or after whatever else held the tree, is the next one's.
    Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
        RunWaitingCommands();
        event.Skip();
    });
}

void tzManagerFrame::CreateMenus() {
    using enum Command;
    Menu token = {{Login, "&Login"},
                  {Logout, "Log&out"},
                  kSeparator,
                  {ChangeUserPin, "Change User &PIN"},
                  {ChangeSOPin, "Change &SO PIN"},
                  {UnlockUserPin, "&Unlock User PIN"}};
    if (HasUserPinTimeout()) token.insert(token.end(), {kSeparator, {UserPinTimeout, "User PIN Timeout"}});
    tokenMenu_ = NewMenu(token);

    auto* bar = new wxMenuBar;
    bar->Append(
        NewMenu(
            {{OpenToken, "Open &Token"}, {CreateTokenProfile, "&Create Token Profile"}, kSeparator, {Exit, "E&xit"}}),
        _("&Manager"));
    bar->Append(tokenMenu_, _("&Token"));
    bar->Append(NewMenu({{GenerateKeyPair, "&Generate Key Pair"}, {ImportPKCS12, "&Import PKCS#12 File"}}),
                _("&Key Pair"));
    bar->Append(NewMenu({{ImportCertificate, "&Import Certificate"},
                         {ShowCertificate, "&Show Certificate"},
                         {ExportCertificate, "&Export Certificate"},
                         {RegisterCertificate, "&Register Certificate"}}),
                _("&Certificate"));
    bar->Append(NewMenu({{SupportedOs, "&Supported OS"},
                         {Pkcs11Info, "&PKCS#11 Info"},
                         {CspInfo, "&CSP Info"},
                         {Manual, "&Manual"}}),
                _("&About"));
    SetMenuBar(bar);
}

void tzManagerFrame::InitTree() {
    tree_->GetObjectTree().FillTree();
    tree_->SetFocus();
    // No event tells that the reader service has been started, but whoever did that comes back to this window.
    Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
        if (event.GetActive()) CallAfter([this] { tree_->GetObjectTree().ApplyEvents(); });
        event.Skip();
    });
}

void tzManagerFrame::UpdateMenus(tzObject& node) {
    std::vector<Command> entries;
    for (const MenuEntry& entry : node.GetTokenMenu()) entries.push_back(entry.command);
    if (&node != menuNode_ || entries != menuNodeEntries_) {
        if (menuNode_) RemoveNodeEntries();
        menuNode_ = &node;
        menuNodeEntries_ = std::move(entries);
    }
    AddNodeEntries(node);

    for (size_t i = 0; i < GetMenuBar()->GetMenuCount(); ++i) {
        for (wxMenuItem* item : GetMenuBar()->GetMenu(i)->GetMenuItems()) {
            const auto command = static_cast<Command>(item->GetId());
            if (!item->IsSeparator()) item->Enable(command == Command::Manual || node.IsCommandEnabled(command));
        }
    }
}

void tzManagerFrame::AddNodeEntries(const tzObject& node) {
    const Menu& entries = node.GetTokenMenu();
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (tokenMenu_->FindItem(static_cast<int>(entry->command))) continue;
        Insert(*tokenMenu_, 0, *entry);
        nodeItems_.push_back(tokenMenu_->FindItemByPosition(0));
    }
    // The node's entries stand above the menu's own, which keep a separator before their last.
    const auto& items = tokenMenu_->GetMenuItems();
    const bool hasSeparator = std::ranges::any_of(items, [](const wxMenuItem* item) { return item->IsSeparator(); });
    if (!hasSeparator && items.size() >= 2) Insert(*tokenMenu_, items.size() - 1, kSeparator);
}

void tzManagerFrame::RemoveNodeEntries() {
    // Entries that the menu had already stay: they are not the node's to take.
    for (wxMenuItem* item : std::exchange(nodeItems_, {})) tokenMenu_->Destroy(item);
    const auto& items = tokenMenu_->GetMenuItems();
    const auto separator = std::ranges::find_if(items, [](const wxMenuItem* item) { return item->IsSeparator(); });
    if (separator != items.end()) tokenMenu_->Destroy(*separator);
}

void tzManagerFrame::DisableMenuBarCommands(std::span<const Command> commands) {
    for (size_t i = 0; i < GetMenuBar()->GetMenuCount(); ++i) {
        for (wxMenuItem* item : GetMenuBar()->GetMenu(i)->GetMenuItems()) {
            if (!item->IsSeparator() && std::ranges::count(commands, static_cast<Command>(item->GetId())) > 0)
                item->Enable(false);
        }
    }
}

void tzManagerFrame::ShowNotice(const wxString& text) {
    if (!text.empty()) {
        notice_->ShowMessage(text, wxICON_WARNING);
    } else if (notice_->IsShown()) {
        notice_->Dismiss();
    }
}

void tzManagerFrame::OnCommand(wxCommandEvent& event) {
    // At once, so that the keys and clicks that follow find the window as the command leaves it. The command may
    // delete the very item that was chosen, which the menu no longer uses once it has sent the event.
    waiting_.push_back(static_cast<Command>(event.GetId()));
    RunWaitingCommands();
}

void tzManagerFrame::RunWaitingCommands() {
    // While a command runs, the tree is held; once the window has closed, it stays disabled.
    while (!waiting_.empty() && IsEnabled() && !tree_->GetObjectTree().IsHeld()) {
        const Command command = waiting_.front();
        waiting_.pop_front();
        // The command before may have left this one nothing to do.
        const wxMenuItem* item = GetMenuBar()->FindItem(static_cast<int>(command));
        if (item && item->IsEnabled()) Run(command);
    }
}

void tzManagerFrame::Run(Command command) {
    if (command == Command::Exit) return static_cast<void>(Close());
    const ObjectTree::Hold hold(tree_->GetObjectTree());
    switch (command) {
        case Command::SupportedOs:
            prompts_.GetDialogs().ShowSupportedOs();
            break;
        case Command::Manual:
            OnManual();
            break;
        case Command::UserPinTimeout:
            ChangeUserPinTimeout(prompts_);
            break;
        default:
            tree_->GetObjectTree().OnMenuCommand(command);
    }
}

void tzManagerFrame::OnClose(wxCloseEvent& event) {
    // The window's dialogs and context menus live on the stack of whoever has opened them.
    if (event.CanVeto() && (tree_->GetObjectTree().IsHeld() || list_->IsMenuOpen())) return event.Veto();
    // It is deleted in the next idle moment, which must not be that of a dialog opened by keys typed ahead.
    Disable();
    event.Skip();
}

void tzManagerFrame::OnManual() {
    if (!wxLaunchDefaultApplication(widgets::FromUtf8(platform::InstalledResource("KLVR_EN.pdf")))) {
        prompts_.ShowError("Please install Adobe Reader to open this manual.");
    }
}

}  // namespace manager
