/*
 * Plugs in the first simulated reader, and ends the process if a deadlock was counted.
 */
#include "tests/support/simulated_reader.h"

#include <cstdio>
#include <cstdlib>

namespace test {

SimulatedReader::SimulatedReader() {
    Plug(kName);
}

SimulatedReader::SimulatedReader(sim::PinPad::Mode pinPad) : pad_(&PlugWithPinPad(kName, pinPad)) {}

SimulatedReader::~SimulatedReader() {
    // Checked at the end of the scope, where a destructor can't report by throwing.
    if (Deadlocks() == 0) return;
    std::fputs("a second connection was used inside a transaction of the same thread\n", stderr);
    std::abort();
}

std::string Send(sim::Card& card, const std::string& command) {
    // A card that gives no answer yields an empty string.
    return sim::ToHex(card.Transmit(sim::Hex(command)).value_or(sim::Bytes{}));
}

}  // namespace test
