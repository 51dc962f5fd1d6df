/*
 * Runs shell command lines for tests through popen and collects what they print. OutputOf builds
 * on RunCommand and turns a failing status into an exception that carries the output.
 */
#include "tests/support/command.h"

#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

namespace test {

CommandResult RunCommand(const std::string& command) {
    // The exec redirects the shell itself, so it holds for each part of a pipeline or list in the
    // command, and nothing in it can wait for input from the terminal.
    FILE* pipe = popen(("exec 2>&1 </dev/null; " + command).c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string output;
    char chunk[4096];
    while (const size_t count = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, count);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string OutputOf(const std::string& command) {
    CommandResult result = RunCommand(command);
    if (result.status != 0) throw std::runtime_error(command + " failed:\n" + result.output);
    return std::move(result.output);
}

std::string Version1Certificate(const std::string& key, const std::string& subject, const std::string& out) {
    // Asked once per process. The search finds the option whichever stream the help goes to, since
    // RunCommand joins both.
    static const bool asksForVersion1 = OutputOf("openssl req -help").find("-x509v1") != std::string::npos;
    if (asksForVersion1)
        return "req -x509v1 -config /dev/null -key " + key + " -subj " + subject + " -outform DER -out " + out;
    // The caller puts "openssl " in front, which reaches only the first half of this pipeline; the
    // second half names the tool itself.
    return "req -new -key " + key + " -subj " + subject + " | openssl x509 -req -key " + key + " -outform DER -out " +
           out;
}

}  // namespace test
