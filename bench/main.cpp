// benchmarks [FILTER]
// Prints "name, our time, the peer's time, ours divided by the peer's" for each case whose name holds a match of the
// regular expression. The fields are separated by tabs; times are microseconds for one run of the job.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <regex>
#include <stdexcept>

#include "bench/comparison.h"

namespace bench {
namespace {

// The contenders take turns and keep their best round, so that a burst of other load hits neither alone.
constexpr int kRounds = 5;
constexpr double kSecondsPerRound = 0.2;

class Stopwatch : public benchmark::BenchmarkReporter {
public:
    Stopwatch(const std::string& name, const Contender& contender, Clock clock)
        : name_(name), contender_(contender), clock_(clock) {}

    void RunRound() {
        auto* job = benchmark::RegisterBenchmark(name_.c_str(), contender_);
        job->Unit(benchmark::kMicrosecond)->MinTime(kSecondsPerRound);
        if (clock_ == Clock::Wall) job->UseRealTime();
        benchmark::RunSpecifiedBenchmarks(this);
        benchmark::ClearRegisteredBenchmarks();
    }

    double Best() const { return best_; }

private:
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) throw std::runtime_error(name_ + ": " + run.error_message);
            best_ = std::min(best_, clock_ == Clock::Wall ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime());
        }
    }

    const std::string& name_;
    const Contender& contender_;
    Clock clock_;
    double best_ = std::numeric_limits<double>::infinity();
};

void Report(const Comparison& comparison) {
    Stopwatch ours(comparison.name, comparison.ours, comparison.clock);
    Stopwatch peer(comparison.name, comparison.peer, comparison.clock);
    for (int round = 0; round < kRounds; ++round) {
        ours.RunRound();
        if (comparison.peer) peer.RunRound();
    }
    std::printf("%s\t%.3f\t", comparison.name.c_str(), ours.Best());
    if (comparison.peer) {
        std::printf("%.3f\t%.2f\n", peer.Best(), ours.Best() / peer.Best());
    } else {
        std::puts("-\t-");
    }
    std::fflush(stdout);
}

void ReportMatching(const std::regex& filter) {
    std::vector<Comparison> cases = Case::All();
    std::erase_if(cases, [&](const Comparison& c) { return !std::regex_search(c.name, filter); });
    if (cases.empty()) throw std::runtime_error("no case matches the filter");
    for (const Comparison& comparison : cases) Report(comparison);
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    try {
        bench::ReportMatching(std::regex(argc > 1 ? argv[1] : ""));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmarks: %s\n", error.what());
        return 1;
    }
}
