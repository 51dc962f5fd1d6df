#pragma once

#include <optional>
#include <string>

namespace test {

/// The shell command line that runs `command`, a program and its arguments, under `scripts/with-card` of this build.
std::string WithCard(const std::string& kind, const std::string& command);

/// For a test whose own process must see a card in the real pcscd:
///
///     if (test::RanWithCard("iso")) return;
///
/// It runs the current test again under `scripts/with-card`, fails if that run fails, and returns true. In that second
/// run it returns false.
[[nodiscard]] bool RanWithCard(const std::string& kind);
/// The same, but it gives the second run's output with every card command ("> ") and answer ("< "); in that run,
/// nothing.
[[nodiscard]] std::optional<std::string> TraceOfRunWithCard(const std::string& kind);

/// In a process under `scripts/with-card`: "pull" or "insert" the card, "stop" or "start" the daemon.
void CardControl(const std::string& action);

}  // namespace test
