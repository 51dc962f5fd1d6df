#include "tests/support/sweep.h"

#include <algorithm>
#include <exception>
#include <sstream>
#include <string_view>
#include <utility>

namespace test {
namespace {

// A failure's message is cut to so many lines of so many characters, and a run shows so many of its failures.
constexpr size_t kLinesOfAFailure = 8;
constexpr size_t kCharactersOfALine = 160;
constexpr int kFailuresOfARun = 3;

constexpr std::string_view kTrace = "\nGoogle Test trace:\n";

// The failures that the run going on holds back, if one is.
const testing::TestPartResultArray* held = nullptr;

std::string Trimmed(std::string_view text) {
    std::string trimmed;
    for (size_t line = 0; line < kLinesOfAFailure && !text.empty(); ++line) {
        const size_t end = std::min(text.find('\n'), text.size());
        if (line > 0) trimmed += '\n';
        trimmed += text.substr(0, std::min(end, kCharactersOfALine));
        if (end > kCharactersOfALine) trimmed += " [...]";
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    if (!text.empty()) trimmed += "\n[...]";
    return trimmed;
}

// "file:line: message" without the trace, which the run's entry gives once.
std::string Described(const testing::TestPartResult& result) {
    std::string_view message = result.message();
    message = message.substr(0, message.find(kTrace));
    std::ostringstream text;
    text << (result.file_name() ? result.file_name() : "?") << ":" << result.line_number() << ": " << Trimmed(message);
    std::string described = text.str();
    for (size_t line = described.find('\n'); line != std::string::npos; line = described.find('\n', line + 1)) {
        described.insert(line + 1, "      ");
    }
    return described;
}

// The scopes that the first failure was traced in, those outside the run included, as one line.
std::string TraceOf(const testing::TestPartResult& result) {
    const std::string_view message = result.message();
    const size_t trace = message.find(kTrace);
    if (trace == std::string_view::npos) return {};
    std::string scopes;
    std::istringstream lines(std::string(message.substr(trace + kTrace.size())));
    for (std::string line; std::getline(lines, line);) {
        // "file:line: what the scope says"
        const size_t what = line.find(": ");
        if (what == std::string::npos) continue;
        scopes += (scopes.empty() ? "" : " / ") + Trimmed(std::string_view(line).substr(what + 2));
    }
    return scopes;
}

}  // namespace

Sweep::~Sweep() {
    if (failed_.empty()) return;
    std::ostringstream list;
    list << failed_.size() << " run" << (failed_.size() == 1 ? "" : "s") << " of the sweep failed:";
    for (size_t i = 0; i < std::min(failed_.size(), kShown); ++i) list << "\n" << failed_[i];
    if (failed_.size() > kShown) list << "\nand " << failed_.size() - kShown << " more";
    ADD_FAILURE() << list.str();
}

bool Sweep::Run(const std::function<std::string()>& name, const std::function<void()>& run) {
    testing::TestPartResultArray results;
    {
        // The run's checks are made on its own thread; a reporter of this thread alone also nests within another.
        const testing::ScopedFakeTestPartResultReporter holding(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        const testing::TestPartResultArray* const outer = std::exchange(held, &results);
        std::string escaped;
        try {
            run();
        } catch (const std::exception& error) {
            escaped = error.what();
        } catch (...) {
            escaped = "an exception of an unknown type";
        }
        if (!escaped.empty()) ADD_FAILURE() << "threw " << escaped;
        held = outer;
    }
    if (results.size() == 0) return true;
    std::string entry = name();
    const std::string scopes = TraceOf(results.GetTestPartResult(0));
    if (!scopes.empty()) entry += " (in " + scopes + ")";
    for (int i = 0; i < std::min(results.size(), kFailuresOfARun); ++i) {
        entry += "\n    " + Described(results.GetTestPartResult(i));
    }
    if (results.size() > kFailuresOfARun) {
        entry += "\n    and " + std::to_string(results.size() - kFailuresOfARun) + " more failures of this run";
    }
    failed_.push_back(std::move(entry));
    return false;
}

bool Sweep::HasFatalFailure() {
    if (testing::Test::HasFatalFailure()) return true;
    if (held == nullptr) return false;
    for (int i = 0; i < held->size(); ++i) {
        if (held->GetTestPartResult(i).fatally_failed()) return true;
    }
    return false;
}

}  // namespace test
