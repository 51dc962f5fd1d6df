#pragma once

#include "lib/tables/library.h"
#include "sim/cardos/cardos_card.h"
#include "sim/cardos/images.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

namespace test {

/// A blank CardOS chip in the reader, the full tables, and the stand-ins of the chip maker's files.
struct BlankCardOSChip {
    explicit BlankCardOSChip(const sim::cardos::Chip& chip)
        : card(static_cast<sim::cardos::CardOsCard&>(reader.Insert(sim::cardos::MakeBlankCard(chip)))) {
        sandbox.Set("KLVR_HOME", sandbox.Path());
        sandbox.Set("CARD_TABLES", "full");
        sim::cardos::WriteStandInImages(sandbox.Path("images"));
        tul::InitializeLibrary();
    }

    Sandbox sandbox;
    SimulatedReader reader;
    sim::cardos::CardOsCard& card;
};

}  // namespace test
