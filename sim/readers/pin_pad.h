#pragma once

#include <deque>
#include <optional>
#include <string>

#include "sim/core/card.h"

namespace sim {

/// The secure PIN entry of PC/SC part 10. It puts what was typed into the caller's command, over the command's filler
/// bytes if it has any and else behind its header, and sends that to the card.
class PinPad {
public:
    enum class Mode {
        Direct,       ///< features 6 and 7
        StartFinish,  ///< features 1 to 5
        DirectFirst,  ///< features 6 and 7, then 1 to 5
        DirectLast,   ///< features 1 to 5, then 6 and 7
    };

    explicit PinPad(Mode mode) : mode_(mode) {}

    /// Queues one entry, closed with the OK key. A verification takes one entry; a change takes the old PIN, the new
    /// PIN and the new PIN again. With the queue empty the pad runs out of time (6400).
    void Type(std::string digits) { entries_.emplace_back(std::move(digits)); }
    /// Queues the cancel key (6401).
    void PressCancel() { entries_.emplace_back(); }

    /// The PIN_VERIFY or PIN_MODIFY structure that the pad was last given.
    const Bytes& LastStructure() const { return structure_; }
    /// Whether the last entry was asked for in one call, not between a start and a finish.
    bool EnteredDirectly() const { return enteredDirectly_; }

    Bytes Features() const;
    /// Nothing for a control code that is not in the feature list, or not due.
    std::optional<Bytes> Control(uint32_t code, ByteView input, Card& card);

private:
    Bytes Enter(bool modify, Card& card);
    Bytes VerifyCommand();
    Bytes ModifyCommand();
    Bytes NextEntry(uint16_t lengthLimits);
    Bytes NextKey();

    Mode mode_;
    std::deque<std::optional<std::string>> entries_;
    Bytes structure_;
    std::optional<uint8_t> awaitedFinish_;
    size_t polls_ = 0;
    bool enteredDirectly_ = false;
};

}  // namespace sim
