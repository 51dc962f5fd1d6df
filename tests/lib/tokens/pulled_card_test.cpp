// A sweep of a write's commands runs the write to its last command whatever a run finds, and the test fails once, at
// the end, with the runs that failed.

#include <gmock/gmock.h>

#include "sim/iso/iso_card.h"
#include "tests/lib/tokens/pulled_card.h"

namespace {

using testing::HasSubstr;
using testing::Not;

/// Reads the long file in so many commands, and tells which command failed.
void Read(sim::Card& card, size_t commands) {
    for (size_t command = 0; command < commands; ++command) {
        const auto answer = card.Transmit(sim::Hex(command == 0 ? "00a4000c020001" : "00b0000004"));
        if (!answer || sim::ToHex(*answer).ends_with("9000") == false) {
            throw std::runtime_error("command " + std::to_string(command) + " failed");
        }
    }
}

/// What a sweep does with a run, given by the number of the run, and what the test is told at the end.
struct SweepCase {
    const char* what;
    size_t commands;
    std::function<void(size_t run)> check;
    /// The run whose `begin` throws, if any.
    size_t beginThrowsAt;
    size_t checked;
    std::vector<std::string> told;
    std::vector<std::string> notTold;
};

constexpr size_t kNever = SIZE_MAX;

const SweepCase kSweepCases[] = {
    {"a run that passes is not told", 3, [](size_t) {}, kNever, 3, {}, {}},
    {"each failed run is told with its fault, its command, the command before and what was wrong",
     3,
     [](size_t run) { EXPECT_EQ(run, 1u) << "wrong in run " << run; },
     kNever,
     3,
     {"2 runs of the sweep failed:", "6F00 at command 0, after none of the write's", "wrong in run 0",
      "6F00 at command 2, after 00b0000004", "wrong in run 2"},
     {"command 1,"}},
    {"a fatal failure ends only its run",
     4,
     [](size_t run) { ASSERT_NE(run, 1u) << "fatal in run 1"; },
     kNever,
     4,
     {"1 run of the sweep failed:", "6F00 at command 1", "fatal in run 1"},
     {"command 0,", "command 2,"}},
    {"a begin that throws ends the sweep",
     4,
     [](size_t) {},
     1,
     1,
     {"1 run of the sweep failed:", "threw no begin"},
     {}},
};

TEST(FailAtEveryCommand, GoesOnToTheLastCommandAndTellsOfEveryFailedRunAtTheEnd) {
    for (const SweepCase& sweep : kSweepCases) {
        SCOPED_TRACE(sweep.what);
        const auto card = sim::iso::MakeCard();
        size_t run = 0;
        size_t checked = 0;
        bool passed = false;
        testing::TestPartResultArray results;
        {
            const testing::ScopedFakeTestPartResultReporter holding(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            passed = test::FailAtEveryCommand(
                *card, test::kCardError,
                [&] {
                    if (run == sweep.beginThrowsAt) throw std::runtime_error("no begin");
                },
                [&] { Read(*card, sweep.commands); },
                [&](bool /*succeeded*/, const std::string& /*lastDone*/) {
                    ++checked;
                    sweep.check(run++);
                });
        }
        EXPECT_EQ(checked, sweep.checked);
        EXPECT_EQ(passed, sweep.told.empty());
        // Held back until the sweep has ended, and told once.
        ASSERT_EQ(results.size(), sweep.told.empty() ? 0 : 1);
        if (sweep.told.empty()) continue;
        const std::string told = results.GetTestPartResult(0).message();
        EXPECT_FALSE(results.GetTestPartResult(0).fatally_failed());
        for (const std::string& part : sweep.told) EXPECT_THAT(told, HasSubstr(part));
        for (const std::string& part : sweep.notTold) EXPECT_THAT(told, Not(HasSubstr(part)));
    }
}

/// What a sweep run by `sweep` tells the test, kept from it.
std::vector<testing::TestPartResult> Told(const std::function<void()>& sweep) {
    testing::TestPartResultArray results;
    {
        const testing::ScopedFakeTestPartResultReporter holding(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        sweep();
    }
    std::vector<testing::TestPartResult> told;
    for (int i = 0; i < results.size(); ++i) told.push_back(results.GetTestPartResult(i));
    return told;
}

TEST(FailAtEveryCommand, RunsAWriteThatToldOfAFailureAgainOnTheHealthyCard) {
    const auto card = sim::iso::MakeCard();
    size_t again = 0;
    const std::vector<testing::TestPartResult> results = Told([&] {
        test::FailAtEveryCommand(
            *card, test::kCardError, [] {}, [&] { Read(*card, 3); }, [](bool, const std::string&) {}, {},
            [&] {
                return test::RunAgain{[&] { Read(*card, 3); },
                                      [&] { EXPECT_NE(++again, 2u) << "wrong in the second run again"; }};
            });
    });
    // Once for each failed command; not after the run that met none.
    EXPECT_EQ(again, 3u);
    ASSERT_EQ(results.size(), 1u);
    const std::string told = results[0].message();
    EXPECT_THAT(told, HasSubstr("1 run of the sweep failed:"));
    EXPECT_THAT(told, HasSubstr("6F00 at command 1, after 00a4000c020001 (in run again)"));
    EXPECT_THAT(told, HasSubstr("wrong in the second run again"));
}

TEST(FailAtEveryCommand, TellsARunAgainThatFailsAndSparesItsCheck) {
    const auto card = sim::iso::MakeCard();
    size_t checked = 0;
    const std::vector<testing::TestPartResult> results = Told([&] {
        test::FailAtEveryCommand(
            *card, test::kCardError, [] {}, [&] { Read(*card, 2); }, [](bool, const std::string&) {}, {},
            [&] {
                return test::RunAgain{[] { throw std::runtime_error("refused again"); }, [&] { ++checked; }};
            });
    });
    EXPECT_EQ(checked, 0u);
    ASSERT_EQ(results.size(), 1u);
    const std::string told = results[0].message();
    EXPECT_THAT(told, HasSubstr("2 runs of the sweep failed:"));
    EXPECT_THAT(told, HasSubstr("refused again"));
}

TEST(FailAtEveryCommand, FailsASweepGivenAnAgainThatRanNoToldFailureAgain) {
    const struct {
        const char* what;
        // Whether the write absorbs every failure, telling none.
        bool absorbs;
        // Gives `again`, given a count of the runs again.
        std::function<std::function<test::RunAgain()>(sim::Card&, size_t& ran)> again;
        bool passes;
    } cases[] = {
        {"nothing to run again", false, [](sim::Card&, size_t&) { return [] { return test::RunAgain(); }; }, false},
        {"a write to run again once", false,
         [](sim::Card&, size_t& ran) {
             return [&ran, given = false]() mutable {
                 if (std::exchange(given, true)) return test::RunAgain();
                 return test::RunAgain{[&] { ++ran; }, [] {}};
             };
         },
         true},
        {"every card left run again already through a copy", false,
         [](sim::Card& card, size_t& ran) {
             const auto again = test::OncePerCard(card, [&] { return test::RunAgain{[&] { ++ran; }, [] {}}; });
             // The card before the first command and after the failed ones is the same.
             again();
             return again;
         },
         true},
        {"nothing to run again on each card once", false,
         [](sim::Card& card, size_t&) { return test::OncePerCard(card, [] { return test::RunAgain(); }); }, false},
        {"nothing to run again, and no failure told", true,
         [](sim::Card&, size_t&) { return [] { return test::RunAgain(); }; }, true},
    };
    for (const auto& sweep : cases) {
        SCOPED_TRACE(sweep.what);
        const auto card = sim::iso::MakeCard();
        size_t ran = 0;
        const auto again = sweep.again(*card, ran);
        bool passed = false;
        const std::vector<testing::TestPartResult> results = Told([&] {
            passed = test::FailAtEveryCommand(
                *card, test::kCardError, [] {},
                [&] {
                    try {
                        Read(*card, 2);
                    } catch (const std::exception&) {
                        if (!sweep.absorbs) throw;
                    }
                },
                [](bool, const std::string&) {}, {}, again);
        });
        EXPECT_EQ(passed, sweep.passes);
        ASSERT_EQ(results.size(), sweep.passes ? 0u : 1u);
        if (sweep.passes) continue;
        EXPECT_THAT(results[0].message(),
                    HasSubstr("The sweep with 6F00 ran none of the 2 failures that the write told again"));
    }
}

TEST(OncePerCard, ReadiesTheWriteAgainOnceOnEachCardThatTheFailuresLeave) {
    const auto card = sim::iso::MakeCard();
    size_t readied = 0;
    const auto again = test::OncePerCard(*card, [&] {
        ++readied;
        return test::RunAgain{[] {}, [] {}};
    });
    // A copy, as each sweep of a test is handed one, knows the cards that the others have run again on.
    const auto copy = again;
    const auto runsAgain = [](const std::function<test::RunAgain()>& on) {
        const test::RunAgain next = on();
        // Run on this card already where it gives nothing to run.
        EXPECT_NE(static_cast<bool>(next.write), next.ranAlready);
        return static_cast<bool>(next.write);
    };
    EXPECT_TRUE(runsAgain(again)) << "on the first card";
    EXPECT_FALSE(runsAgain(again)) << "on the same card once more";
    EXPECT_FALSE(runsAgain(copy)) << "on the same card through a copy";
    // A failure that leaves the card otherwise: one byte of its long file changed.
    for (const char* command : {"00a4000c020001", "00d6000001ff"}) {
        EXPECT_EQ(sim::ToHex(*card->Transmit(sim::Hex(command))), "9000") << command;
    }
    EXPECT_TRUE(runsAgain(copy)) << "on a card left otherwise";
    EXPECT_FALSE(runsAgain(again)) << "on that card once more";
    EXPECT_EQ(readied, 2u);
}

}  // namespace
