#include <gtest/gtest.h>

#include <string>

#include "lib/core/exceptions.h"
#include "lib/tables/library.h"
#include "tests/support/card_kinds.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"
#include "tests/support/token_view.h"
#include "tests/support/troubled_service.h"

// A card that fails (6F00, 6581) or is pulled, or a reader driver that fails, at any command while its token is read:
// the reading ends with an error, or lists all that the healthy card does. A shorter listing with success would hide
// keys and certificates that are on the card, and would let writes take their places.

namespace tul {
namespace {

class FailingReading : public testing::TestWithParam<std::string_view> {
protected:
    void SetUp() override {
        card = &reader.Insert(test::PrepareCard(test::FindCardKind(GetParam()), sandbox.Path()));
        InitializeLibrary();
    }

    /// What a client sees of the token. Empty where the caller is told that the token can't be read: it is not
    /// recognised, or the reading throws.
    static std::string Listing() {
        const auto token = test::OpenAnyToken();
        return token ? test::TokenView(*token) : std::string();
    }

    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::Card* card = nullptr;
};

TEST_P(FailingReading, TellsTheFailureOrListsEverything) {
    card->ForgetCommands();
    const std::string whole = Listing();
    ASSERT_FALSE(whole.empty());
    const size_t commands = card->Commands().size();
    ASSERT_GT(commands, 0u);
    test::FailEachCommand(reader, *card, commands, [&] {
        std::string listing;
        try {
            listing = Listing();
        } catch (const Exception&) {
        }
        if (!listing.empty()) {
            EXPECT_EQ(listing, whole);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Layouts, FailingReading,
                         testing::Values("cardos-v4-hipath", "java-aet-records", "starcos3", "starcos3-aet",
                                         "cardos-v4-cns", "cns-siemens"),
                         [](const auto& info) {
                             std::string name(info.param);
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
}  // namespace tul
