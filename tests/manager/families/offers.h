#pragma once

#include <functional>
#include <memory>
#include <set>
#include <tuple>

#include "tests/manager/families/token_bench.h"

namespace test {

/// The texts of an item and of those above it, below the reader, each with the number of its siblings before it that
/// have the same text; none for the reader.
using Place = std::vector<std::pair<std::string, size_t>>;

/// A command that a node offers.
struct Offer {
    /// Where its node is.
    Place at;
    std::string text;
    manager::TypeName node;
    manager::Command command;
    bool fromMenuBar;
    /// The card on which it runs: as issued, or as a command before has left it with a node of a new type.
    std::shared_ptr<const sim::Bytes> card;
};

std::ostream& operator<<(std::ostream& out, const Offer& offer);

/// A kind of card whose tree the manager shows, and what its user types beyond the usual answers.
struct OfferingKind {
    const char* kind;
    /// What the user types where the card asks for more than a PIN: its administration key.
    std::string_view typed = {};
    /// What the change of the SO PIN reports, where the family has a text of its own.
    std::string_view soPinChanged = "Info: The SO PIN has been changed successfully.";
    /// The PIN that the token takes for its SO PIN, where it is not the one of the personalisation.
    std::string_view soPin = kSoPin;
    /// The PIN that a key with a PIN of its own asks for before it signs.
    tul::Blob (*keyPin)() = nullptr;
    /// The node whose own login its user chooses, where the token has none for all of it.
    std::string_view loginAt = {};
};

void PrintTo(const OfferingKind& row, std::ostream* out);

/// Every kind of simulated card whose tree the manager shows.
const std::vector<OfferingKind>& OfferingKinds();

/// Two keys for the files that the commands read: one for a pair to import, one whose certificate matches no key.
const OpenSslKey& ImportedKey();
const OpenSslKey& ForeignKey();

/// The smallest size or the first curve of the first algorithm offered: the quickest to make.
std::optional<std::pair<std::string, std::string>> QuickestKey(const manager::KeyAlgorithmTable& table);
std::optional<manager::SecretKeyEntry> FirstCipherKey(const manager::SecretKeyRequest& request);

/// The reversed PIN: of the same length and characters, so that the card's rules take it.
std::string Reversed(std::string_view pin);

/// The nodes of the tree, each with its text and whether it is bold.
using Census = std::multiset<std::tuple<manager::TypeName, std::string, bool>>;

/// The manager on a card of one kind, with the usual answers to the key dialogs, and what its tree offers.
struct OfferBench : TokenBench {
    explicit OfferBench(std::string_view kind);

    /// Those of the tree as it is, each command of the menu bar that a node offers beside its context menu once: for
    /// each type of node if it acts on the selection, else for the token. The window's own commands, the profile's
    /// creation and the module's description are not among them.
    std::vector<Offer> Offers(const std::shared_ptr<const sim::Bytes>& on);
    /// Calls `each` with the reader's item and with each item below it, parents first.
    void EachItem(const std::function<void(manager::TreeItem&, const Place&)>& each);
    /// The order of a card's objects may change when it is read anew. It throws if there is no such item.
    manager::TreeItem& At(const Place& at) const;
    Census Nodes() const;
    size_t CountOf(manager::TypeName type) const;
    /// Whether a certificate or a data object holds the value; a certificate may be followed by the zeros of a file of
    /// a fixed size.
    bool Holds(const tul::Blob& value);
    Messages Choose(const Offer& offer);
};

}  // namespace test
