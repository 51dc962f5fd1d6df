#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/cards/os/iso7816_os.h"
#include "lib/cards/readers/pcsc_access.h"
#include "sim/iso/iso_card.h"
#include "tests/support/errors.h"
#include "tests/support/iso_token.h"
#include "tests/support/simulated_reader.h"

namespace test {

/// The card `sim::iso` in a simulated reader, and a card OS that is connected to it.
template <class OS = tul::ISO7816OS>
struct ConnectedCard {
    explicit ConnectedCard(sim::Protocol protocol = sim::Protocol::T1)
        : card(reader.Insert(sim::iso::MakeCard(protocol))) {}
    explicit ConnectedCard(sim::PinPad::Mode pinPad)
        : reader(pinPad), card(reader.Insert(sim::iso::MakeCard(sim::Protocol::T1))) {}

    /// The commands since the last call.
    std::vector<std::string> Sent() {
        auto commands = card.Commands();
        card.ForgetCommands();
        return commands;
    }

    SimulatedReader reader;
    sim::NativeCard& card;
    tul::Ref<tul::PCSCSystem> system = ListReaders();
    OS os{std::make_unique<tul::PCSCAccess>(*system->FindSlotByName(SimulatedReader::kName))};
    tul::ISCardAccess& access = os.GetCardAccess();
};

}  // namespace test
