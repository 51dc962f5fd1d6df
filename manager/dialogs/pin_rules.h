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

/// How a dialog breaks the notice of a broken rule: the PIN change dialog has room for one line, the profile dialogs
/// show it in a narrow column. That of the card PIN keeps the shorter notice about digits on one line.
enum class NoticeLines { One, Two, TwoForLetters };

/// A range of characters of which a PIN must hold one, where the character rules are switched on.
struct PinRule {
    char first;
    char last;
    /// What the rule demands, in two parts: where the notice takes two lines, they are broken between them.
    const char* demandStart;
    const char* demandEnd;
    bool isLetter;

    bool Check(tul::ByteView pin) const;
    std::string Notice(NoticeLines lines) const;
};

/// The first that the PIN lacks of a capital letter, a small letter and a digit.
std::optional<PinRule> FirstBrokenRule(tul::ByteView pin);

}  // namespace manager
