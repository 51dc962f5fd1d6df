#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>

#include "sim/core/fault.h"
#include "sim/core/status.h"

namespace test {

/// How a card fails at one command of a write.
struct Failure {
    const char* name;
    /// The card is pulled: the command and all after it meet no card. Else the card refuses that one command without
    /// acting on it, and takes those after it.
    bool pulls;
    uint16_t status = 0;
    /// The card fails each command after it too, until the write ends: also those that would take back what the write
    /// had done.
    bool keeps = false;

    sim::Fault Fault() const { return pulls ? sim::fault::Pull() : sim::fault::Status(status); }
};

inline const Failure kPull{"pulled", true};
/// A card that fails for no reason that it gives, and one whose memory fails.
inline const Failure kCardError{"6F00", false, 0x6F00};
inline const Failure kMemoryFailure{"6581", false, sim::sw::MemoryFailure};
/// A card that fails for no reason that it gives from one command of the write on.
inline const Failure kCardErrorFromThenOn{"6F00 from then on", false, 0x6F00, true};

/// Each way in which a card fails one command of a write: for a sweep that takes the way as a parameter.
inline std::array<Failure, 3> Failures() {
    return {kCardError, kMemoryFailure, kPull};
}

/// The fault for each command that it is injected on (`sim::Card::InjectOn`) once `passing` of them have passed: with
/// as many `times` as the test has commands, a card that keeps failing from one command on.
inline sim::Fault After(size_t passing, sim::Fault fault) {
    // The card copies the fault each time it strikes: the copies share what has passed.
    return [fault = std::move(fault), passed = std::make_shared<size_t>(0),
            passing](const std::function<sim::Bytes()>& execute) {
        if (*passed == passing) return fault(execute);
        ++*passed;
        return std::optional<sim::Bytes>(execute());
    };
}

/// The fault for the second of two commands that it is injected on (`sim::Card::InjectOn` with `times` 2): the first
/// passes.
inline sim::Fault AtSecond(sim::Fault fault) {
    return After(1, std::move(fault));
}

inline void PrintTo(const Failure& failure, std::ostream* out) {
    *out << failure.name;
}

/// A way for a card to fail one command, by its name in a test's trace.
struct NamedFault {
    const char* name;
    sim::Fault fault;
};

/// A card error that gives no reason, a failing memory, and a pulled card: none of them says that anything is absent.
inline std::array<NamedFault, 3> CardFaults() {
    const auto failures = Failures();
    return {{{failures[0].name, failures[0].Fault()},
             {failures[1].name, failures[1].Fault()},
             {failures[2].name, failures[2].Fault()}}};
}

}  // namespace test
