#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/cards/readers/pcsc_access.h"
#include "lib/os/acos/acos_os.h"
#include "lib/tables/library.h"
#include "sim/acos/acos_card.h"
#include "tests/support/errors.h"
#include "tests/support/iso_token.h"
#include "tests/support/simulated_reader.h"

namespace test {

/// An ACOS card in the simulated reader, and our card OS connected to it.
struct AcosReader {
    explicit AcosReader(std::unique_ptr<sim::acos::AcosCard> made = sim::acos::MakeBlankCard())
        : card(reader.Insert(std::move(made))) {
        tul::InitializeLibrary();
        Reopen();
    }

    /// A new connection to the card, as after it was taken out and put back: its logins are gone.
    tul::ACOS& Reopen() {
        os.reset();
        reader.Reinsert();
        system = ListReaders();
        os = std::make_unique<tul::ACOS>(
            std::make_unique<tul::PCSCAccess>(*system->FindSlotByName(SimulatedReader::kName)));
        card.ForgetCommands();
        return *os;
    }

    /// The commands since the last call that start so.
    std::vector<std::string> Sent(std::string_view prefix = "") {
        std::vector<std::string> sent;
        for (const auto& command : card.Commands()) {
            if (command.starts_with(prefix)) sent.push_back(command);
        }
        card.ForgetCommands();
        return sent;
    }

    tul::StatusWord Send(std::string_view header, const tul::Blob& data) {
        return os->GetCardAccess().SendAPDU(tul::hex2blob(header), data);
    }

    SimulatedReader reader;
    sim::acos::AcosCard& card;
    tul::Ref<tul::PCSCSystem> system;
    std::unique_ptr<tul::ACOS> os;
};

/// A PIN as the card keeps it: filled to 8 bytes.
inline tul::Blob Filled(std::string_view pin, uint8_t fill = 0xFF) {
    tul::Blob field{pin};
    field.resize(8, fill);
    return field;
}

}  // namespace test
