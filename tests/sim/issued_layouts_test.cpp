#include <gtest/gtest.h>

#include "sim/cardos/minidriver.h"
#include "sim/java/activ_identity.h"
#include "sim/java/gemsafe_applet.h"
#include "sim/java/minidriver_applet.h"
#include "sim/java/raak_applet.h"
#include "sim/micardo/micardo_card.h"
#include "sim/models.h"
#include "sim/tcos/netkey.h"
#include "sim/tcos/sigg.h"
#include "tests/sim/sim_test_support.h"

namespace sim {
namespace {

std::unique_ptr<Card> CardOsMinidriver() {
    auto card = cardos::MakeBlankCard(cardos::kV4);
    cardos::minidriver::Issue(*card);
    return card;
}

struct IssuedRow {
    std::string_view name;
    std::unique_ptr<Card> (*issue)();
    std::string_view model;
    /// Commands that only the issued layout answers so, with the state that it keeps.
    std::vector<std::pair<std::string, std::string>> dialogue;
};

void PrintTo(const IssuedRow& row, std::ostream* out) {
    *out << row.name;
}

class IssuedLayout : public testing::TestWithParam<IssuedRow> {};

TEST_P(IssuedLayout, ComesBackWholeFromTheStateThatItsModelKeeps) {
    const auto issued = GetParam().issue();
    auto card = MakeModel(GetParam().model);
    card->Restore(issued->Snapshot());
    EXPECT_EQ(card->Atr(), issued->Atr());
    test::ExpectAnswers(*card, GetParam().dialogue);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, IssuedLayout,
    testing::Values(
        IssuedRow{"netkey-e4",
                  []() -> std::unique_ptr<Card> { return tcos::IssueNetKey(tcos::NetKeyLayout::E4); },
                  "tcos",
                  {{"00a4040c|d2760000030102", "9000"}, {"00200081|313233343536", "9000"}, {"00200000", "63c3"}}},
        IssuedRow{"sigg",
                  []() -> std::unique_ptr<Card> { return tcos::IssueSigG(); },
                  "tcos",
                  {{"00a4040c|d27600006601", "9000"}, {"00200080|26123456ffffffff", "9000"}}},
        IssuedRow{"micardo-ec",
                  []() -> std::unique_ptr<Card> { return micardo::IssueEcCard(); },
                  "micardo",
                  {{"00200001|313233343536", "9000"}, {"00a4020c|c410", "9000"}}},
        IssuedRow{"activ-identity",
                  []() -> std::unique_ptr<Card> { return java::IssueActivIdentity(); },
                  "java",
                  {{"00a40400|a0000000790101", "9000"},
                   {"8056000000", ""},
                   {"00a40400|a0000000790300", "9000"},
                   {"00200000|313233343536ffff", "9000"}}},
        IssuedRow{"gemsafe",
                  []() -> std::unique_ptr<Card> { return java::IssueGemSafe(); },
                  "java",
                  {{"00a40400|a0000000180a000001634200", "9000"}, {"00200001|123456ffffffffff", "9000"}}},
        IssuedRow{"raak",
                  []() -> std::unique_ptr<Card> { return java::IssueRaak(); },
                  "java",
                  {{"00a4040c|f14e45544944535953434e4701", "9000"}, {"d0a40801|6361726469640000", "6881"}}},
        IssuedRow{"java-minidriver",
                  []() -> std::unique_ptr<Card> { return java::IssueJavaMinidriver(); },
                  "java",
                  {{"00a4010c|a000", "9000"}, {"00200082|3132333435363738", "9000"}}},
        IssuedRow{"cardos-minidriver",
                  CardOsMinidriver,
                  "cardos-v4",
                  {{"00a4040c|d276000098c00001", "9000"}, {"00200081|313233343536", "9000"}}}),
    [](const testing::TestParamInfo<IssuedRow>& info) {
        std::string name(info.param.name);
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

}  // namespace
}  // namespace sim
