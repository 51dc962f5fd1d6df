#include "tests/support/simulated_reader.h"

#include <gtest/gtest.h>

namespace test {

SimulatedReader::SimulatedReader() {
    Plug(kName);
}

SimulatedReader::SimulatedReader(sim::PinPad::Mode pinPad) : pad_(&PlugWithPinPad(kName, pinPad)) {}

SimulatedReader::~SimulatedReader() {
    EXPECT_EQ(Deadlocks(), 0U) << "a second connection was used inside a transaction of the same thread";
}

std::string Send(sim::Card& card, const std::string& command) {
    return sim::ToHex(card.Transmit(sim::Hex(command)).value_or(sim::Bytes{}));
}

}  // namespace test
