/*
 * Drives the token manager's object tree as a user would and hands back the message boxes that
 * each action caused. An action goes into `tree_`, which calls back through the TreeView
 * overrides; these record the parameters, the notice and the withheld commands that the queries
 * read later. Card and reader events take another way: WakeUp just raises a flag under a mutex,
 * and WaitUntil applies the events on the thread that waits. CardBench puts a prepared card into a
 * simulated reader, on which a manager can then be run with faults injected.
 */
#include "tests/manager/headless_manager.h"

#include <gmock/gmock.h>

#include <optional>

#include "lib/cards/configuration.h"
#include "lib/tables/library.h"

namespace test {

using namespace manager;

namespace {

// Searches depth first: a match deep below the first child wins over the second child itself.
// `item` is not tested.
TreeItem* FindBelow(const TreeItem& item, std::string_view text) {
    for (const auto& child : item.children) {
        if (child->text.starts_with(text)) return child.get();
        if (TreeItem* found = FindBelow(*child, text)) return found;
    }
    return nullptr;
}

void AddLines(const TreeItem& item, const std::string& indent, std::vector<std::string>& lines) {
    for (const auto& child : item.children) {
        lines.push_back(indent + child->text + (child->bold ? "*" : ""));
        AddLines(*child, indent + "  ", lines);
    }
}

}  // namespace

// `tree_` is the last member, so what its callbacks write to is constructed before it and
// destroyed after it.
HeadlessManager::HeadlessManager(const Families& families) : tree_(families, *this, user) {
    tul::InitializeLibrary();
    if (const auto path = tul::UserCardsPath()) tul::CardOSReg::ReadUserCardsINI(*path);
    tree_.FillTree();
}

TreeItem& HeadlessManager::FirstReader() const {
    for (const auto& item : tree_.GetRootItem().children) {
        if (item->text.starts_with(reader)) return *item;
    }
    throw std::out_of_range("no reader " + reader);
}

Messages HeadlessManager::Expand() {
    tree_.OnItemExpanded(FirstReader());
    return user.TakeMessages();
}

Messages HeadlessManager::Run(Command command) {
    // An EXPECT does not stop the test, so a disabled command is still sent to the tree.
    EXPECT_TRUE(IsEnabledInMenuBar(command)) << "command " << static_cast<int>(command) << " is disabled";
    tree_.OnMenuCommand(command);
    return user.TakeMessages();
}

Messages HeadlessManager::RunFromContextMenu(Command command) {
    EXPECT_THAT(tree_.GetSelectedObject()->GetPopupMenu(),
                testing::Contains(testing::Field(&MenuEntry::command, command)));
    EXPECT_TRUE(IsEnabled(command)) << "command " << static_cast<int>(command) << " is disabled";
    tree_.OnContextCommand(command);
    return user.TakeMessages();
}

Messages HeadlessManager::Login(std::string_view pin) {
    tree_.OnSelChanged(FirstReader());
    user.pins.emplace_back(pin);
    return Run(Command::Login);
}

void HeadlessManager::Select(std::initializer_list<std::string_view> path) {
    TreeItem* item = &tree_.GetRootItem();
    for (const std::string_view text : path) {
        // There is no way back: if the first match for one text has nothing below it for the next,
        // this throws, even if a later match would have.
        item = FindBelow(*item, text);
        if (!item)
            throw std::runtime_error("no item " + std::string(text) + " in " + testing::PrintToString(Outline()));
    }
    tree_.OnSelChanged(*item);
}

void HeadlessManager::WaitUntil(const std::function<bool()>& condition) {
    // Fixed once, so that a stream of unrelated events cannot prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    for (tree_.ApplyEvents(); !condition(); tree_.ApplyEvents()) {
        std::unique_lock lock(mutex_);
        // The flag keeps a wake-up that comes between ApplyEvents and this wait; the exchange uses
        // it up, so that the next round waits for a new one.
        if (!wakeUp_.wait_until(lock, deadline, [this] { return std::exchange(hasEvents_, false); })) {
            throw std::runtime_error("no event has brought what the test waits for");
        }
    }
}

void HeadlessManager::WakeUp() {
    const std::lock_guard lock(mutex_);
    hasEvents_ = true;
    wakeUp_.notify_all();
}

std::vector<std::string> HeadlessManager::Outline() const {
    std::vector<std::string> lines;
    AddLines(FirstReader(), "", lines);
    return lines;
}

bool HeadlessManager::IsEnabled(Command command) const {
    tzObject* node = tree_.GetSelectedObject();
    return node && node->IsCommandEnabled(command);
}

bool HeadlessManager::IsEnabledInMenuBar(Command command) const {
    return IsEnabled(command) && !menuBarOff_.contains(command);
}

void HeadlessManager::ShowParams(std::span<const Param> params) {
    params_.clear();
    for (const Param& param : params) params_[param.name] = param.value;
}

CardBench::CardBench(std::string_view kind) {
    std::unique_ptr<sim::Card> prepared = PrepareCard(FindCardKind(kind), sandbox.Path());
    reader = std::make_unique<SimulatedReader>();
    card = &reader->Insert(std::move(prepared));
    userPin = UserPinOf(kind);
}

void CardBench::ExpectWholeOrTheFailureShown(const Failure& failure, size_t command, const Messages& whole) const {
    std::optional<HeadlessManager> manager(std::in_place);
    // Injected once the manager stands, so that the failure falls into Expand and not into filling
    // the tree.
    card->InjectAfter(command, failure.Fault());
    const Messages messages = manager->Expand();
    card->ClearFaults();
    // A whole outline passes whatever the messages are, as the failure may lie beyond the last
    // command that Expand sends.
    if (manager->Outline() != whole) {
        EXPECT_THAT(messages, testing::Contains(testing::StartsWith("Error: ")));
        EXPECT_THAT(manager->Outline(), testing::ElementsAre("Token not present."));
    }
    if (failure.pulls) {
        // The card's return is the monitor's news; a manager that starts with the card in the reader needs none.
        reader->Reinsert();
        manager.emplace();
    }
    manager->Select(SimulatedReader::kName);
    EXPECT_THAT(manager->Run(Command::OpenToken), testing::IsEmpty());
    EXPECT_EQ(manager->Outline(), whole);
}

}  // namespace test
