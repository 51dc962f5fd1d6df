#pragma once

#include <array>
#include <cstdint>

#include "sim/acos/acos_card.h"

namespace test {

/// Where an ACOS card holds a PIN: the DF, and the PIN's reference there.
struct AcosPinPlace {
    uint16_t directory;
    uint8_t reference;
};

/// A user PIN that the card holds in two places, in the order in which a change or an unblock gives them the new value.
using AcosPinPlaces = std::array<AcosPinPlace, 2>;

/// The PINs of two places, as the card holds them.
using HeldPins = std::array<sim::Pin, 2>;

inline HeldPins PinsAt(sim::Card& card, const AcosPinPlaces& places) {
    const auto& directories = static_cast<sim::acos::AcosCard&>(card).Acos().Directories();
    const auto at = [&](const AcosPinPlace& place) { return directories.at(place.directory).pins.at(place.reference); };
    return {at(places[0]), at(places[1])};
}

/// Whether a card that was pulled during a write of the PIN holds it split between its two places: the first as the
/// whole write leaves it, which it changes, and the second as it was before. A pulled card has done no command after
/// the last one that it answered, so the pull fell after the first place took its new value and before the second did.
inline bool SplitBetween(const HeldPins& before, const HeldPins& whole, const HeldPins& held) {
    const auto same = [](const sim::Pin& one, const sim::Pin& other) {
        return one.value == other.value && one.triesLeft == other.triesLeft;
    };
    return !same(whole[0], before[0]) && same(held[0], whole[0]) && same(held[1], before[1]);
}

}  // namespace test
