#pragma once

#include <condition_variable>
#include <map>
#include <set>

#include "manager/families/tables.h"
#include "manager/shell/tree/object_tree.h"
#include "tests/manager/scripted_prompts.h"
#include "tests/support/card_faults.h"
#include "tests/support/card_kinds.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"
#include "tests/support/waiting.h"

namespace test {

using Messages = std::vector<std::string>;

/// The token manager without its windows, on the readers and settings that are in force.
class HeadlessManager : private manager::TreeView {
public:
    explicit HeadlessManager(const manager::Families& families = manager::KnownFamilies());

    ScriptedPrompts user;
    /// The start of the name of the reader that FirstReader gives, Expand opens and Outline shows; the first reader
    /// if empty.
    std::string reader;

    // What the user does. Each gives the message boxes that it has caused.

    /// Expands the first reader, which opens its token.
    Messages Expand();
    /// Chooses a menu entry. The test fails if that is disabled.
    Messages Run(manager::Command command);
    /// Chooses it from the selected node's context menu. The test fails if it is disabled or not there.
    Messages RunFromContextMenu(manager::Command command);
    /// Selects the first reader and logs in.
    Messages Login(std::string_view pin);

    /// Selects the first item whose text begins like this; with several texts, each is looked for below the one before.
    /// It throws if there is none.
    void Select(std::initializer_list<std::string_view> path);
    void Select(std::string_view text) { Select({text}); }

    /// Applies the events of cards and readers until the condition holds. It throws if that takes longer than
    /// `kWaitLimit`.
    void WaitUntil(const std::function<bool()>& condition);

    // What the user sees.

    /// The items below the first reader, a line each: two blanks for each level, and a star after bold text.
    std::vector<std::string> Outline() const;
    std::string SelectedText() const { return tree_.GetSelection().text; }
    /// The rows of the property list.
    const std::map<std::string, std::string>& Params() const { return params_; }
    /// In the popup menu of the selection.
    bool IsEnabled(manager::Command command) const;
    /// In the menu bar, which may withhold what the popup menu offers.
    bool IsEnabledInMenuBar(manager::Command command) const;
    /// What the selection's item data withholds from the menu bar.
    const std::set<manager::Command>& WithheldFromMenuBar() const { return menuBarOff_; }
    const std::string& Notice() const { return notice_; }

    manager::ObjectTree& Tree() { return tree_; }
    /// It throws if there is no such reader.
    manager::TreeItem& FirstReader() const;

private:
    void AddItem(manager::TreeItem&) override {}
    void UpdateItem(const manager::TreeItem&) override {}
    void RemoveItem(const manager::TreeItem&) override {}
    void SetExpanded(const manager::TreeItem&, bool) override {}
    void SetSelection(const manager::TreeItem&) override {}
    void ShowParams(std::span<const manager::Param> params) override;
    void UpdateMenus(manager::tzObject&) override { menuBarOff_.clear(); }
    void DisableMenuBarCommands(std::span<const manager::Command> commands) override {
        menuBarOff_.insert(commands.begin(), commands.end());
    }
    void ShowNotice(const std::string& text) override { notice_ = text; }
    void WakeUp() override;

    std::map<std::string, std::string> params_;
    std::string notice_;
    std::set<manager::Command> menuBarOff_;
    std::mutex mutex_;
    std::condition_variable wakeUp_;
    bool hasEvents_ = false;
    manager::ObjectTree tree_;
};

/// A sandbox with a card of one of the kinds of `scripts/with-card` in a simulated reader, and no pauses.
struct CardBench {
    explicit CardBench(std::string_view kind);

    /// Expands the first reader of a new manager while the card fails as `failure` says from its `command`th command
    /// (from 0) on: the tree shows the token as `whole` is, or the error and no part of it. Then the token, opened
    /// again, is `whole`.
    void ExpectWholeOrTheFailureShown(const Failure& failure, size_t command, const Messages& whole) const;

    Sandbox sandbox;
    InstantClock clock;
    std::unique_ptr<SimulatedReader> reader;
    sim::Card* card;
    /// That of the card.
    std::string_view userPin;
};

}  // namespace test
