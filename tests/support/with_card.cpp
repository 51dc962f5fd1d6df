/*
 * Starts the current GoogleTest test again as a child process under the with-card script, and
 * tells the two runs apart by an environment variable. The first run finds it unset, filters the
 * child down to this one test and expects exit status 0. The child finds it set and returns at
 * once, so the test's body runs there and no further child starts.
 */
#include "tests/support/with_card.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "platform/process.h"
#include "tests/support/command.h"
#include "tests/support/locations.h"

namespace test {
namespace {

constexpr char kSecondRun[] = "KELVARIN_TEST_HAS_CARD";

std::string Quoted(const std::string& word) {
    return "'" + word + "'";
}

CommandResult RunAgain(const std::string& optionsAndKind) {
    const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name();
    const std::string program = Quoted(platform::OwnBinaryPath()) + " " + Quoted(filter);
    // The command must begin with a program, so `env` sets the variable; a bare assignment would
    // be taken for the program's name.
    return RunCommand(WithCard(optionsAndKind, std::string("env ") + kSecondRun + "=1 " + program));
}

std::string WithoutTrace(const std::string& output) {
    std::istringstream lines(output);
    std::string rest;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("> ") && !line.starts_with("< ")) rest += line + "\n";
    }
    return rest;
}

}  // namespace

std::string WithCard(const std::string& kind, const std::string& command) {
    // The kind stays unquoted because it may hold several words: "--trace iso" must reach the
    // script as two arguments.
    return "KELVARIN_BUILD=" + Quoted(BuildPath(".")) + " " + Quoted(SourcePath("scripts/with-card")) + " " + kind +
           " -- " + command;
}

bool RanWithCard(const std::string& kind) {
    if (std::getenv(kSecondRun)) return false;
    const CommandResult result = RunAgain(kind);
    EXPECT_EQ(result.status, 0) << result.output;
    return true;
}

std::optional<std::string> TraceOfRunWithCard(const std::string& kind) {
    if (std::getenv(kSecondRun)) return std::nullopt;
    const CommandResult result = RunAgain("--trace " + kind);
    EXPECT_EQ(result.status, 0) << WithoutTrace(result.output);
    return result.output;
}

void CardControl(const std::string& action) {
    // Not through a pipe: the processes that it leaves running would hold that open.
    const std::string command = Quoted(SourcePath("scripts/card-control")) + " " + action;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace test
