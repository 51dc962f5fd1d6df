#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "lib/cards/device_failure.h"
#include "lib/core/exceptions.h"
#include "lib/tables/library.h"
#include "tests/support/card_kinds.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"
#include "tests/support/token_view.h"
#include "tests/support/troubled_service.h"

// A card that fails (6F00, 6581) or is pulled, or a reader driver that fails, at any command while the slot decides
// what token it carries, while the token reads what its first listing shows, or while the user logs in and the token
// shows what the login opens: the failure is told, or the user sees what the healthy card gives, and a login that
// fails leaves no PIN verified on the card. Another family or layout would read the card as what it is not, an unknown
// card with success would hide a token that is there, and a shorter listing or another name would hide keys and
// certificates and let writes take their places.

namespace tul {
namespace {

constexpr char kNoToken[] = "no token";

class FailingRecognition : public testing::TestWithParam<test::CardKind> {
protected:
    void SetUp() override {
        card = &reader.Insert(test::PrepareCard(GetParam(), sandbox.Path()));
        InitializeLibrary();
    }

    /// What the user sees of the token that the slot makes, before and after the login, or `kNoToken`.
    std::string Open() {
        const auto token = test::OpenAnyToken();
        if (!token) return kNoToken;
        const std::string before = test::TokenView(*token);
        std::string login;
        try {
            login = test::LogIn(*token, test::UserPinOf(GetParam().name));
        } catch (const SmartcardException& error) {
            // A reader's failure has taken the card's logins with its power.
            if (!IsReaderError(error)) ExpectNoLoginHeld();
            throw;
        }
        if (login != test::kLoggedIn) ExpectNoLoginHeld();
        return before + "\n" + login + "\n" + test::TokenView(*token);
    }

    void ExpectNoLoginHeld() const {
        EXPECT_THAT(card->HeldLogins(), testing::IsEmpty()) << "a login that failed leaves no PIN verified on the card";
    }

    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::Card* card = nullptr;
};

TEST_P(FailingRecognition, TellsTheFailureOrShowsTheHealthyToken) {
    // As each failing run meets it: reset, with no PIN of the personalisation still verified.
    reader.Reinsert();
    card->ForgetCommands();
    const std::string healthy = Open();
    const size_t commands = card->Commands().size();
    test::FailEachCommand(reader, *card, commands, [&] {
        std::string found;
        try {
            found = Open();
        } catch (const Exception& error) {
            EXPECT_TRUE(IsDeviceFailure(error)) << error.what();
            found = healthy;
        }
        EXPECT_EQ(found, healthy);
    });
}

INSTANTIATE_TEST_SUITE_P(Kinds, FailingRecognition, testing::ValuesIn(test::CardKinds()), [](const auto& info) {
    std::string name(info.param.name);
    std::erase(name, '-');
    return name;
});

}  // namespace
}  // namespace tul
