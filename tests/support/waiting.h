#pragma once

#include <chrono>
#include <functional>

namespace test {

/// How long a test waits for what another thread or process does: far beyond the delay of a machine starved by other
/// work, far below ctest's limit, so that a hang still shows as one. A wait ends as soon as its condition holds.
inline constexpr std::chrono::seconds kWaitLimit{60};

/// Polls until the condition holds. False if it does not within kWaitLimit.
[[nodiscard]] bool Eventually(const std::function<bool()>& condition);

}  // namespace test
