// benchmarks [--card KIND] [FILTER]
// benchmarks --cards [FILTER]
// Prints "name, our time, the peer's time, ours divided by the peer's, number of card commands" for each case whose
// name holds a match of the regular expression and that needs the card of that kind of scripts/with-card, or no card
// without --card. The fields are separated by tabs; times are microseconds for one run of the job. A job without a
// peer, or without a card, has "-" in the fields that it lacks. --cards lists the kinds of card that the matching cases
// need, one a line.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string_view>

#include "bench/comparison.h"

namespace bench {
namespace {

// The contenders take turns and keep their best round, so that a burst of other load hits neither alone.
constexpr int kRounds = 5;
constexpr double kSecondsPerRound = 0.2;

class Stopwatch : public benchmark::BenchmarkReporter {
public:
    Stopwatch(const std::string& name, const Contender& contender, Clock clock, bool mayBeUnable = false)
        : name_(name), contender_(contender), clock_(clock), mayBeUnable_(mayBeUnable) {}

    void RunRound() {
        auto* job = benchmark::RegisterBenchmark(name_.c_str(), contender_);
        job->Unit(benchmark::kMicrosecond)->MinTime(kSecondsPerRound);
        if (clock_ == Clock::Wall) job->UseRealTime();
        benchmark::RunSpecifiedBenchmarks(this);
        benchmark::ClearRegisteredBenchmarks();
    }

    double Best() const { return best_; }
    /// Why the contender cannot do the job, if it has said so.
    const std::optional<std::string>& Unable() const { return unable_; }
    /// The number of card commands of one run, if the contender counts them.
    std::optional<double> Commands() const { return commands_; }

private:
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (const auto counter = run.counters.find(kCommands); counter != run.counters.end()) {
                commands_ = counter->second.value;
            }
            if (run.error_occurred) {
                if (!mayBeUnable_) throw std::runtime_error(name_ + ": " + run.error_message);
                unable_ = run.error_message;
                continue;
            }
            best_ = std::min(best_, clock_ == Clock::Wall ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime());
        }
    }

    const std::string& name_;
    const Contender& contender_;
    Clock clock_;
    bool mayBeUnable_;
    double best_ = std::numeric_limits<double>::infinity();
    std::optional<double> commands_;
    std::optional<std::string> unable_;
};

void Report(const Comparison& comparison) {
    Stopwatch ours(comparison.name, comparison.ours, comparison.clock);
    Stopwatch peer(comparison.name, comparison.peer, comparison.clock, true);
    for (int round = 0; round < kRounds; ++round) {
        ours.RunRound();
        if (comparison.peer && !peer.Unable()) peer.RunRound();
    }
    if (peer.Unable()) std::fprintf(stderr, "%s: %s\n", comparison.name.c_str(), peer.Unable()->c_str());
    std::printf("%s\t%.3f\t", comparison.name.c_str(), ours.Best());
    if (comparison.peer && !peer.Unable()) {
        std::printf("%.3f\t%.2f\t", peer.Best(), ours.Best() / peer.Best());
    } else {
        std::printf("-\t-\t");
    }
    if (const auto commands = comparison.peer ? peer.Commands() : ours.Commands()) {
        std::printf("%.0f\n", *commands);
    } else {
        std::puts("-");
    }
    std::fflush(stdout);
}

std::vector<Comparison> Matching(const std::regex& filter) {
    std::vector<Comparison> cases = Case::All();
    std::erase_if(cases, [&](const Comparison& c) { return !std::regex_search(c.name, filter); });
    if (cases.empty()) throw std::runtime_error("no case matches the filter");
    return cases;
}

void ListCards(const std::regex& filter) {
    std::set<std::string> listed;
    for (const Comparison& comparison : Matching(filter)) {
        if (!comparison.card.empty() && listed.insert(comparison.card).second) std::puts(comparison.card.c_str());
    }
}

void ReportMatching(const std::regex& filter, const std::string& card) {
    for (const Comparison& comparison : Matching(filter)) {
        if (comparison.card == card) Report(comparison);
    }
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    try {
        const std::vector<std::string_view> arguments(argv + 1, argv + argc);
        const auto filter = [&](size_t options) {
            if (arguments.size() > options + 1)
                throw std::invalid_argument("usage: benchmarks [--cards | --card KIND] [FILTER]");
            return std::regex(arguments.size() > options ? std::string(arguments[options]) : "");
        };
        if (!arguments.empty() && arguments[0] == "--cards") {
            bench::ListCards(filter(1));
        } else if (!arguments.empty() && arguments[0] == "--card") {
            if (arguments.size() < 2) throw std::invalid_argument("--card needs a kind of card");
            bench::ReportMatching(filter(2), std::string(arguments[1]));
        } else {
            bench::ReportMatching(filter(0), "");
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmarks: %s\n", error.what());
        return 1;
    }
}
