/*
 * Polls a condition at short intervals until it holds or the time limit has passed.
 */
#include "tests/support/waiting.h"

#include <thread>

namespace test {

bool Eventually(const std::function<bool()>& condition) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + kWaitLimit;
    // Asked before the deadline is checked, so a condition that already holds succeeds without a
    // sleep.
    while (!condition()) {
        if (steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(25ms);
    }
    return true;
}

}  // namespace test
