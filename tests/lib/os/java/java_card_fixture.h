#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/cards/readers/pcsc_access.h"
#include "lib/os/java/java_card_os.h"
#include "lib/tables/library.h"
#include "sim/java/images.h"
#include "sim/java/java_card.h"
#include "tests/support/errors.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

namespace test {

/// A blank simulated Java card with its card OS, and settings under which the applet images are found.
struct JavaCardRig {
    explicit JavaCardRig(const sim::java::Profile& profile = {})
        : card(reader.Insert(sim::java::MakeBlankCard(profile))), os(Connect()) {
        sandbox.Set("KLVR_HOME", sandbox.Path());
        sim::java::WriteStandInImages(sandbox.Path("images"));
        tul::InitializeLibrary();
    }

    static tul::JavaProfileParameters Parameters() {
        return {.cardPin = tul::Blob("card"), .soPin = tul::Blob("12345678"), .userPin = tul::Blob("123456")};
    }

    /// `digits` hexadecimal digits, from `first` on, of each command that begins with the prefix.
    std::vector<std::string> Excerpts(std::string_view prefix, size_t first, size_t digits) const {
        std::vector<std::string> excerpts;
        for (const std::string& command : card.Commands()) {
            if (command.starts_with(prefix)) excerpts.push_back(command.substr(first, digits));
        }
        return excerpts;
    }

    /// From now on the card gives this answer, with its status word, to commands that begin with the prefix.
    void Answer(std::string_view prefix, std::string_view answer) {
        card.InjectOn(prefix, sim::fault::Reply(sim::Hex(answer)), sim::Card::kForever);
    }

    bool HasZrPackage() { return card.Manager().HasPackage(sim::Hex("d276000098")); }

    Sandbox sandbox;
    SimulatedReader reader;
    sim::java::JavaCard& card;
    tul::JavaCardOS os;

private:
    static std::unique_ptr<tul::ISCardAccess> Connect() {
        const auto system = tul::PCSCSystem::Create(true);
        system->Refresh();
        return std::make_unique<tul::PCSCAccess>(*system->FindSlotByName(SimulatedReader::kName));
    }
};

}  // namespace test
