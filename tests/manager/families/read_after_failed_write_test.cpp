// What the manager tells where the card fails a write and goes on failing while the token's nodes are read anew.

#include <limits>

#include "tests/manager/families/token_bench.h"
#include "tests/support/card_faults.h"

namespace manager {
namespace {

constexpr char kResetSecurityState[] = "80a30000";

/// What "Create Data Object" leaves on a PKCS#15 token whose card fails with 6F00 `times` times from its
/// `failing`th command (from 0) on, or never; but the command that ends the card's logins.
struct Written {
    test::Messages messages;
    std::vector<std::string> tree;
    /// Those of the write and of what follows it.
    std::vector<std::string> commands;
    /// Those that the card still honours once the manager has done.
    sim::Logins logins;
};

Written CreateDataFailingFrom(std::optional<size_t> failing, size_t times) {
    test::TokenBench bench("pkcs15");
    bench.manager.Expand();
    bench.manager.Login(bench.userPin);
    const size_t begun = bench.card->Commands().size();
    // The card ends its logins by a command of its own, which the card that fails here still takes.
    bench.card->InjectOn(
        kResetSecurityState, [](const auto& execute) { return std::optional(execute()); },
        std::numeric_limits<size_t>::max());
    if (failing) bench.card->InjectOn("", test::After(*failing, sim::fault::Status(0x6F00)), times);
    Written run{.messages = bench.CreateData("added", tul::Blob("value"))};
    bench.card->ClearFaults();
    run.tree = bench.manager.Outline();
    run.logins = bench.card->HeldLogins();
    const std::vector<std::string>& all = bench.card->Commands();
    run.commands.assign(all.begin() + static_cast<ptrdiff_t>(begun), all.end());
    return run;
}

// A PKCS#15 token lists its nodes anew after a failed write. Where the card fails that reading too, the tree shows no
// token, which the next selection reads whole, the card keeps no login of it, and the failure that the user reads is
// the write's, as where the card failed the write alone.
TEST(ReadAfterAFailedWrite, ShowsTheWritesFailureWhereTheCardFailsTheReadingToo) {
    const Written healthy = CreateDataFailingFrom(std::nullopt, 0);
    ASSERT_THAT(healthy.messages, testing::IsEmpty());
    const auto write = std::ranges::find_if(healthy.commands, [](const std::string& command) {
        return command.substr(2, 2) == "d6" || command.substr(2, 2) == "e0";
    });
    ASSERT_NE(write, healthy.commands.end());
    const auto first = static_cast<size_t>(write - healthy.commands.begin());

    const Written once = CreateDataFailingFrom(first, first + 1);
    ASSERT_THAT(once.messages, testing::ElementsAre(testing::StartsWith("Error: ")));
    EXPECT_THAT(once.tree, testing::Not(testing::Contains(kTokenNotPresent)))
        << "the write's own failure closes the token";
    const Written on = CreateDataFailingFrom(first, std::numeric_limits<size_t>::max());
    EXPECT_EQ(on.messages, once.messages);
    EXPECT_THAT(on.tree, testing::ElementsAre(testing::HasSubstr(kTokenNotPresent)));
    EXPECT_THAT(on.logins, testing::IsEmpty()) << "the closed token's login stays on the card";
}

}  // namespace
}  // namespace manager
