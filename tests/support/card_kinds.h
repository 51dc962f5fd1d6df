#pragma once

#include <memory>
#include <ostream>
#include <span>
#include <string>

#include "sim/core/card.h"

namespace test {

/// A card that `scripts/with-card` offers, and the settings under which the product recognises it.
struct CardKind {
    std::string_view name;
    /// The simulated card that it begins as: a name of `sim::MakeModel`.
    std::string_view model;
    /// Personalises the card, with the product's own installer where there is one. The card is in the reader
    /// `SimulatedReader::kName`, and the settings are in force. Null for a card that stays as it is.
    void (*personalise)(sim::Card& card) = nullptr;
    /// The value of CARD_TABLES.
    std::string_view tables = "default";
    /// For a card that is not in those tables: the family under which ATRList.ini lists it.
    std::string_view family{};
    /// The user PIN of the personalised card, where it is not kUserPin.
    std::string_view userPin{};
};

/// By its name, in a test's trace.
inline void PrintTo(const CardKind& kind, std::ostream* out) {
    *out << kind.name;
}

std::span<const CardKind> CardKinds();
/// Throws `std::invalid_argument` for an unknown name.
const CardKind& FindCardKind(std::string_view name);
/// The user PIN with which the kind's card is personalised.
std::string_view UserPinOf(std::string_view kind);

/// Lists the card in `root`'s ATRList.ini under `family`, for a card that the tables in force do not know.
void ListCardAs(const std::string& root, std::string_view family, const sim::Card& card);

/// Fills `root`, which must be the KELVARIN_ROOT in force, with the kind's settings, ATRList.ini and stand-in applet
/// images, and returns its card, personalised and in no reader. With a trace, each command that the card received
/// during personalisation goes there as a line "> " and its hexadecimal, followed by "< " and the answer where it came
/// through a reader: a simulated issuer's own commands have none.
std::unique_ptr<sim::Card> PrepareCard(const CardKind& kind, const std::string& root, std::ostream* trace = nullptr);

}  // namespace test
