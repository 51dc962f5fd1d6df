#pragma once

#include <array>

#include "sim/core/fault.h"
#include "sim/core/status.h"

namespace test {

/// A way for a card to fail one command, by its name in a test's trace.
struct NamedFault {
    const char* name;
    sim::Fault fault;
};

/// A card error that gives no reason, a failing memory, and a pulled card: none of them says that anything is absent.
inline std::array<NamedFault, 3> CardFaults() {
    return {{{"6F00", sim::fault::Status(0x6F00)},
             {"6581", sim::fault::Status(sim::sw::MemoryFailure)},
             {"pulled", sim::fault::Pull()}}};
}

}  // namespace test
