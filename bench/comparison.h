#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace bench {

/// Prepares its input, then does the work to be timed in `for (auto _ : state)`. It runs several times.
using Contender = std::function<void(benchmark::State&)>;

enum class Clock {
    Cpu,   ///< Of the calling thread; other load on the machine hardly moves it.
    Wall,  ///< For work that waits for another thread or process.
};

/// One line of the report: the same job done by us and by a peer.
struct Comparison {
    std::string name;
    Contender ours;
    Contender peer;  ///< Empty for a job whose time is only reported.
    Clock clock = Clock::Cpu;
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
