#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "tests/support/machine_lacks.h"
#include "tests/support/sandbox.h"

namespace test {

/// A fresh software TPM 1.2 behind its own TSS daemon, on free ports of the loopback, until the end of the scope. The
/// process talks to it through the TSS provider library at LibraryPath().
///
/// The daemon wants its configuration owned by root and the group tss, and becomes tss. A plain user runs it through
/// scripts/as-root, where its subordinate IDs stand for tss. Without those, or without the programs, nothing starts and
/// Reason() says why.
class SoftwareTpm {
public:
    SoftwareTpm();
    ~SoftwareTpm();
    SoftwareTpm(const SoftwareTpm&) = delete;
    SoftwareTpm& operator=(const SoftwareTpm&) = delete;

    /// A program that runs for the test, and the pipe whose end ends it.
    struct Process {
        pid_t guardian = -1;
        int lifeline = -1;
    };

    bool Running() const { return reason_.empty(); }
    const std::string& Reason() const { return reason_; }
    /// The absolute path of the TSS provider library.
    const std::string& LibraryPath() const { return library_; }

private:
    void Start();

    TempFolder folder_;
    std::string reason_;
    std::string library_;
    Process tpm_;
    Process daemon_;
    std::unique_ptr<ScopedEnvironment> host_;
    std::unique_ptr<ScopedEnvironment> port_;
    std::unique_ptr<ScopedEnvironment> userStore_;
};

/// Skips the test when the software TPM cannot run here.
#define REQUIRE_SOFTWARE_TPM(tpm) \
    if (!(tpm).Running()) SKIP_FOR_LACK_OF((tpm).Reason())

}  // namespace test
