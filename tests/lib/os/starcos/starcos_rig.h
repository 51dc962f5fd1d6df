#pragma once

#include "lib/cards/configuration.h"
#include "lib/cards/readers/pcsc_access.h"
#include "lib/cards/recognition/card_os_reg.h"
#include "lib/core/conversions.h"
#include "lib/tables/library.h"
#include "tests/support/card_kinds.h"
#include "tests/support/iso_token.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

namespace test {

/// A card of that kind in the simulated reader, under the settings that make the library recognise it.
struct StarcosRig {
    explicit StarcosRig(std::string_view kind) : card(reader.Insert(PrepareCard(FindCardKind(kind), sandbox.Path()))) {
        tul::InitializeLibrary();
        if (const auto path = tul::UserCardsPath()) tul::CardOSReg::ReadUserCardsINI(*path);
    }

    /// The card OS that the library's tables choose for the card as it is after a reset.
    template <class OS>
    std::unique_ptr<OS> Reconnect() {
        card.Reset();
        system = ListReaders();
        std::unique_ptr<tul::ISCardOS> os = system->FindSlotByName(SimulatedReader::kName)->CreateCardOS();
        if (!dynamic_cast<OS*>(os.get())) return nullptr;
        return std::unique_ptr<OS>(static_cast<OS*>(os.release()));
    }

    Sandbox sandbox;
    SimulatedReader reader;
    sim::Card& card;
    tul::Ref<tul::PCSCSystem> system;
};

/// The records of an EF in the DF of that name, as the card gives them.
inline std::vector<tul::Blob> RecordsOf(tul::ISCardOS& os, std::string_view dfName, uint16_t fileId) {
    os.SelectApp(tul::hex2blob(dfName));
    os.SelectFile(tul::SelectType::EF, tul::short2blob(fileId));
    std::vector<tul::Blob> records;
    for (uint8_t number = 1;; ++number) {
        tul::Blob record = os.ReadRecord(number);
        if (record.empty()) return records;
        records.push_back(record);
    }
}

/// A PIN in its 8-byte field.
inline tul::Blob Padded(std::string_view pin) {
    tul::Blob value(pin);
    value.resize(8, 0x00);
    return value;
}

}  // namespace test
