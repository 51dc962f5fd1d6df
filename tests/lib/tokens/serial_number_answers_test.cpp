#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "lib/core/conversions.h"
#include "lib/tables/library.h"
#include "tests/support/card_faults.h"
#include "tests/support/card_kinds.h"
#include "tests/support/errors.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

// The serial number that a token takes from its card: a card that refuses the command, or has no such file, gives a
// token without one, which still opens as it would; a card that fails the command, or is pulled, is told, for it has
// not said that it has none.

namespace tul {
namespace {

struct SerialSource {
    const char* kind;
    /// The command that asks the card for the serial number, or selects the file that holds it.
    const char* command;
};

const SerialSource kSources[] = {
    {"acos-edu", "80f6"},           // ACOS GET DATA
    {"pkcs15", "80ca9f7f"},         // a Java card's production data
    {"starcos2-aet", "80f6"},       // STARCOS 2.x
    {"starcos3", "00cadf20"},       // STARCOS 3.0 GET DATA
    {"gemsafe", "00a40000020001"},  // GemSAFE's serial-number file
};

/// The token's class and serial number, or what the opening or the serial number's read throws.
std::string Opened() {
    std::string opened = "no token";
    const std::string error = test::DeviceFailureOf([&] {
        if (const auto token = test::OpenAnyToken()) {
            opened = std::string(typeid(*token).name()) + " serial " + blob2hex(token->GetSerialNumber());
        }
    });
    return error == "no error" ? opened : error;
}

class SerialNumberAnswers : public testing::TestWithParam<SerialSource> {
protected:
    void SetUp() override {
        card = &reader.Insert(test::PrepareCard(test::FindCardKind(GetParam().kind), sandbox.Path()));
        InitializeLibrary();
    }

    std::string OpenedWith(sim::Fault fault) {
        reader.Reinsert();
        card->InjectOn(GetParam().command, std::move(fault), sim::Card::kForever);
        const std::string opened = Opened();
        card->ClearFaults();
        return opened;
    }

    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::Card* card = nullptr;
};

TEST_P(SerialNumberAnswers, ARefusalGivesNoSerialNumberAndAFailureIsTold) {
    const std::string healthy = Opened();
    const std::string layout = healthy.substr(0, healthy.find(" serial "));
    ASSERT_NE(healthy, layout + " serial ") << "the healthy card gives a serial number";
    for (const uint16_t refusal : {0x6A82, 0x6A88, 0x6982, 0x6D00, 0x6E00}) {
        SCOPED_TRACE(refusal);
        EXPECT_EQ(OpenedWith(sim::fault::Status(refusal)), layout + " serial ");
    }
    for (const test::Failure& failure : test::Failures()) {
        SCOPED_TRACE(failure.name);
        EXPECT_EQ(OpenedWith(failure.Fault()), "device failure");
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, SerialNumberAnswers, testing::ValuesIn(kSources), [](const auto& info) {
    std::string name(info.param.kind);
    std::erase(name, '-');
    return name;
});

}  // namespace
}  // namespace tul
