#include <gtest/gtest.h>

#include <set>

#include "lib/cards/configuration.h"
#include "lib/cards/recognition/card_os_reg.h"
#include "lib/cards/token/token_key.h"
#include "lib/core/exceptions.h"
#include "lib/tables/library.h"
#include "tests/support/card_kinds.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

// Read-only layouts whose every command of the loading is answered with a cut answer, endless 61xx, success without
// data or nothing at all: each token loads or throws, and none asks forever.

namespace tul {
namespace {

class FaultyAnswers : public testing::TestWithParam<std::string_view> {
protected:
    void SetUp() override {
        card = &reader.Insert(test::PrepareCard(test::FindCardKind(GetParam()), sandbox.Path()));
        InitializeLibrary();
        if (const auto listed = UserCardsPath()) CardOSReg::ReadUserCardsINI(*listed);
    }

    /// Opens the token and reads what a client would; the instruction classes of all the commands sent.
    std::set<std::string> Exercise() {
        card->ForgetCommands();
        try {
            const auto token = test::OpenAnyToken();
            if (token) {
                for (size_t i = 0; i < token->GetCertificateCount(); ++i) token->GetCertificate(i);
                for (size_t i = 0; i < token->GetTokenKeyCount(); ++i) {
                    dynamic_cast<ITokenKey&>(token->GetTokenKey(i)).GetCertificate();
                }
                token->GetSerialNumber();
            }
        } catch (const Exception&) {
            // Refused is as good as loaded.
        }
        std::set<std::string> headers;
        for (const std::string& command : card->Commands()) headers.insert(command.substr(0, 4));
        return headers;
    }

    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::Card* card = nullptr;
};

TEST_P(FaultyAnswers, EndlessEmptyOrCutAnswersToAnyCommandLoadOrThrow) {
    ASSERT_NE(test::OpenAnyToken(), nullptr);
    const std::set<std::string> headers = Exercise();
    ASSERT_FALSE(headers.empty());
    std::vector<sim::Fault> faults = {sim::fault::Reply({0x61, 0x10}), sim::fault::Reply({0x61, 0x00}),
                                      sim::fault::Reply({0x90, 0x00}), sim::fault::Reply({})};
    for (const size_t length : {0, 1, 2, 3, 4, 5, 8, 16, 20, 64, 100, 111, 112, 127, 128, 200, 254, 255}) {
        faults.push_back(sim::fault::Cut(length));
    }
    for (const std::string& header : headers) {
        for (size_t fault = 0; fault < faults.size(); ++fault) {
            SCOPED_TRACE(header + " fault " + std::to_string(fault));
            card->ClearFaults();
            card->InjectOn(header, faults[fault], sim::Card::kForever);
            // GET RESPONSE too, so that a 61xx never ends.
            card->InjectOn("00c0", faults[fault], sim::Card::kForever);
            Exercise();
        }
    }
    card->ClearFaults();
}

INSTANTIATE_TEST_SUITE_P(Layouts, FaultyAnswers,
                         testing::Values("activ-identity", "gemsafe", "raak", "java-minidriver", "micardo-ec",
                                         "netkey-old", "netkey-pks", "netkey-2000", "netkey-e4", "etrust", "sigg"),
                         [](const auto& info) {
                             std::string name(info.param);
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
}  // namespace tul
