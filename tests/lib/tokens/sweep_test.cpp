/*
 * Makes a sweep of 25 runs fail in three different ways and checks that it goes on to the end and
 * reports a single failure with a shortened list. The failures are intercepted, so that they
 * become data for the checks instead of failing this test.
 */
#include "tests/support/sweep.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>

#include <stdexcept>
#include <string>

namespace test {
namespace {

using testing::HasSubstr;
using testing::Not;

// The runs that the sweeps of pulled cards make: one failure, fatal or not, or an exception, ends only its run, and
// the test fails once, at the end, with the failed runs.
TEST(Sweep, GoesOnPastAFailedRunAndListsTheFailedRunsAtItsEnd) {
    constexpr int kRuns = 25;
    testing::TestPartResultArray reported;
    int ran = 0;
    int passed = 0;
    bool fatalSeen = false;
    {
        const testing::ScopedFakeTestPartResultReporter catching(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &reported);
        // Declared after the reporter and so destroyed before it: the report made at the sweep's
        // end is still intercepted.
        Sweep sweep;
        for (int run = 0; run < kRuns; ++run) {
            passed += sweep.Run([run] { return "run " + std::to_string(run) + ","; },
                                [&] {
                                    ++ran;
                                    if (run == 1) {
                                        // A failed ASSERT returns from the function around it. The
                                        // lambda takes that return, so the next line can still
                                        // read the state of the run.
                                        [] { ASSERT_TRUE(false) << "fatal"; }();
                                        fatalSeen = Sweep::HasFatalFailure();
                                    }
                                    if (run == 2) throw std::runtime_error("thrown");
                                    EXPECT_LT(run, 3) << "late";
                                });
        }
        EXPECT_FALSE(Sweep::HasFatalFailure());
        EXPECT_EQ(reported.size(), 0) << "reported before the sweep's end";
    }
    EXPECT_EQ(ran, kRuns);
    // Just run 0 passes: 1 fails fatally, 2 throws, and 3 to 24 are not below 3.
    EXPECT_EQ(passed, 1);
    EXPECT_TRUE(fatalSeen);
    ASSERT_EQ(reported.size(), 1);
    const std::string list = reported.GetTestPartResult(0).message();
    EXPECT_THAT(list, HasSubstr("24 runs of the sweep failed:\nrun 1,\n"));
    EXPECT_THAT(list, HasSubstr("fatal"));
    EXPECT_THAT(list, HasSubstr("run 2,\n    "));
    EXPECT_THAT(list, HasSubstr("threw thrown"));
    EXPECT_THAT(list, HasSubstr("run 20,\n"));
    // Twenty failed runs are listed, 1 to 20, which leaves 21 to 24 for the "4 more".
    EXPECT_THAT(list, Not(HasSubstr("run 21,")));
    EXPECT_THAT(list, HasSubstr("\nand 4 more"));
}

}  // namespace
}  // namespace test
