#pragma once

#include <string>

namespace test {

struct CommandResult {
    int status;          ///< The exit status, or -1 if a signal ended the command.
    std::string output;  ///< Standard output and standard error together.
};

/// Runs a shell command line and waits for it.
CommandResult RunCommand(const std::string& command);

/// The output of a shell command line. Throws, with the output, if the command fails.
std::string OutputOf(const std::string& command);

}  // namespace test
