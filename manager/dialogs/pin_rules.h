#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "lib/core/blob.h"

// What the PIN dialogs and the profile dialogs demand of a PIN, and their words for it. The texts are translated.

namespace manager {

enum class PinOwner { SO, User };

/// In bytes.
struct PinLimits {
    size_t minimum = 0;
    size_t maximum = 0;
};

/// "The minimum length of the User PIN is 4"
std::string MinimumLengthText(PinOwner owner, size_t minimum);
std::string MaximumLengthText(PinOwner owner, size_t maximum);

/// A range of characters of which a PIN must hold one, where the character rules are switched on.
struct PinRule {
    char first;
    char last;
    /// What the rule demands, in two parts: a narrow column breaks the line between them.
    const char* demandStart;
    const char* demandEnd;

    bool Check(tul::ByteView pin) const;
    std::string Notice(bool twoLines) const;
};

/// The first that the PIN lacks of a capital letter, a small letter and a digit.
std::optional<PinRule> FirstBrokenRule(tul::ByteView pin);

}  // namespace manager
