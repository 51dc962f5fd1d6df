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

/// The arguments of the openssl tool that sign, with the key file KEY, a version 1 certificate for SUBJECT (/CN=...)
/// and write it as DER to OUT. OpenSSL 3.2 and later sign version 3 unless asked for version 1 without extensions;
/// earlier ones have no such request, and sign version 1 where no extension is asked for.
std::string Version1Certificate(const std::string& key, const std::string& subject, const std::string& out);

}  // namespace test
