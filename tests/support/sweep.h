#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace test {

/// The runs of a sweep, a test that runs the same check at each step of something, such as each command of a write.
/// A run's failures are held back: a fatal one ends only that run, and the sweep goes on with the next. Once the sweep
/// ends, the test fails once with the list of the runs that failed, each with what was wrong, the first `kShown` of
/// them in full: one failed run hides none of the others.
class Sweep {
public:
    static constexpr size_t kShown = 20;

    Sweep() = default;
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;
    /// Fails the test with the list of failed runs, if any.
    ~Sweep();

    /// Runs one run, and holds back its failures and an exception that escapes it. `name`, asked once the run has
    /// failed, tells it apart from the others. Whether it passed.
    bool Run(const std::function<std::string()>& name, const std::function<void()>& run);

    /// Whether every run so far has passed.
    bool Passed() const { return failed_.empty(); }

    /// Whether the test, or the run of a sweep that is going on, has met a fatal failure: `HasFatalFailure`, which
    /// sees no failure that a run holds back.
    static bool HasFatalFailure();

private:
    std::vector<std::string> failed_;
};

}  // namespace test
