#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "lib/cards/device_failure.h"
#include "lib/core/exceptions.h"
#include "lib/tables/library.h"
#include "tests/support/card_kinds.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"
#include "tests/support/troubled_service.h"

// A card that fails (6F00, 6581) or is pulled, or a reader driver that fails, at any command while the slot decides
// what token it carries: the slot tells the failure, or finds the token that the healthy card gives. Another family or
// layout would read the card as what it is not, and an unknown card with success would hide a token that is there.

namespace tul {
namespace {

constexpr char kNoToken[] = "no token";

/// The token's class, which is its layout, or `kNoToken`. What the token reads of the card is its own test's.
std::string Recognised(const IToken* token) {
    return token ? typeid(*token).name() : kNoToken;
}

class FailingRecognition : public testing::TestWithParam<test::CardKind> {
protected:
    void SetUp() override {
        card = &reader.Insert(test::PrepareCard(GetParam(), sandbox.Path()));
        InitializeLibrary();
    }

    static std::string Recognise() {
        const auto token = test::OpenAnyToken();
        return Recognised(token.get());
    }

    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::Card* card = nullptr;
};

TEST_P(FailingRecognition, TellsTheFailureOrFindsTheToken) {
    card->ForgetCommands();
    const std::string healthy = Recognise();
    const size_t commands = card->Commands().size();
    test::FailEachCommand(reader, *card, commands, [&] {
        std::string found;
        try {
            found = Recognise();
        } catch (const Exception& error) {
            EXPECT_TRUE(IsDeviceFailure(error)) << error.what();
            found = healthy;
        }
        // A card that carries no token may stay unknown; any other answer is the healthy card's.
        if (found != kNoToken || healthy != kNoToken) {
            EXPECT_EQ(found, healthy);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Kinds, FailingRecognition, testing::ValuesIn(test::CardKinds()), [](const auto& info) {
    std::string name(info.param.name);
    std::erase(name, '-');
    return name;
});

}  // namespace
}  // namespace tul
