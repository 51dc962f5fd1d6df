#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/cards/card_access.h"

namespace tul {

/// One command of a personalisation script, and what its refusal is called.
struct ScriptStep {
    /// The whole command; or its header, when the step has data, to which the card access adds Lc.
    Blob command;
    std::optional<Blob> data;
    std::string what;
    std::string where;
    /// Besides 9000 and 9001.
    std::vector<StatusWord> alsoAccepted = {};
    /// A step whose status does not matter.
    bool unchecked = false;
};

ScriptStep WholeCommand(std::string_view hex, std::string_view what, std::string_view where);
ScriptStep CommandWithData(std::string_view header, Blob data, std::string_view what, std::string_view where);

/// Sends the steps in order and stops at the first refusal, a SmartcardException with the step's message, where-text
/// and status word.
void RunScript(ISCardAccess& card, std::span<const ScriptStep> steps);

/// The text of a refused UPDATE BINARY: the prefix, the offset in lower-case hexadecimal, the suffix.
struct OffsetText {
    std::string_view prefix;
    std::string_view suffix;
    /// Offset 0 as "00" rather than "0".
    bool zeroAsTwoDigits = false;
    /// A text without the offset: the prefix alone.
    bool withoutOffset = false;

    std::string For(size_t offset) const;
};

/// A code file of an operating-system package: created in the current DF, written in parts of 240 bytes, and
/// activated with LOAD EXECUTABLE, whose cryptogram goes in a chain of 246-byte parts if one command cannot hold it.
struct CodeFileLoad {
    Blob controlParameters;
    std::string createWhat;
    Blob code;
    OffsetText updateText;
    Blob loadExecutable;
    std::string loadWhat;
    std::string where;
};

void LoadCodeFile(ISCardAccess& card, const CodeFileLoad& load);

}  // namespace tul
