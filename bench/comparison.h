#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace bench {

/// Prepares its input, then does the work to be timed in `for (auto _ : state)`. It runs several times.
using Contender = std::function<void(benchmark::State&)>;

/// The counter in which a contender that talks to a card reports the number of commands of one run of its job.
inline constexpr char kCommands[] = "commands";

enum class Clock {
    Cpu,   ///< Of the calling thread; other load on the machine hardly moves it.
    Wall,  ///< For work that waits for another thread or process.
};

/// One line of the report: the same job done by us and by a peer.
struct Comparison {
    std::string name;
    Contender ours;
    /// Empty for a job whose time is only reported. A peer that finds that it cannot do the job calls
    /// `state.SkipWithError(why)`; its fields of the line are then "-", and why goes to the standard error.
    Contender peer;
    Clock clock = Clock::Cpu;
    /// The kind of `scripts/with-card` whose card the job needs; empty for a job without a card.
    std::string card{};
};

/// Adds a comparison to the program. Define one at namespace scope for each:
///
///     const bench::Case kSign({.name = "rsa2048-sign", .ours = Sign, .peer = SignWithBotan});
struct Case {
    explicit Case(Comparison comparison) { All().push_back(std::move(comparison)); }

    static std::vector<Comparison>& All() {
        static std::vector<Comparison> all;
        return all;
    }
};

}  // namespace bench
