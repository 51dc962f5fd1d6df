#pragma once

#include <functional>
#include <optional>

#include "sim/core/bytes.h"

namespace sim {

/// Stands between the reader and the card for one command. It may have the card carry the command out, by calling
/// `execute`, and returns what the reader gets, status word included: nothing means that the card was pulled.
using Fault = std::function<std::optional<Bytes>(const std::function<Bytes()>& execute)>;

namespace fault {

/// The card is pulled before it acts.
Fault Pull();
/// The card acts, and is pulled before it answers.
Fault PullAfterwards();
/// The card does not act and answers with this status word.
Fault Status(uint16_t status);
/// The card does not act and answers with exactly these bytes, which need not hold a status word.
Fault Reply(Bytes answer);
/// The card acts; the data of its answer is cut to at most `length` bytes.
Fault Cut(size_t length);
/// The card acts; every bit in the data of its answer is flipped.
Fault Garble();

}  // namespace fault
}  // namespace sim
