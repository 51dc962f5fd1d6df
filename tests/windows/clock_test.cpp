#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace platform {
namespace {

using namespace std::chrono;

// Wine takes the zone from the host, where ctest sets TZ to Europe/Berlin for these tests. Its rules come from the
// time zone database: one hour ahead in winter, two in summer, which began on the last Sunday of March at 01:00 UTC.
TEST(WindowsClock, OffsetFromUtcFollowsTheZonesRulesForTheYear) {
    const char* zone = std::getenv("TZ");
    if (!zone || std::string_view(zone) != "Europe/Berlin") GTEST_SKIP() << "TZ is not Europe/Berlin";
    const struct {
        sys_seconds instant;
        seconds offset;
    } cases[] = {
        {sys_days(2024y / January / 15) + 12h, 1h},
        {sys_days(2024y / July / 15) + 12h, 2h},
        {sys_days(1999y / March / 28) + 0h + 59min, 1h},
        {sys_days(1999y / March / 28) + 1h + 1min, 2h},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(UtcOffset(row.instant), row.offset) << row.instant.time_since_epoch().count();
    }
}

TEST(WindowsClock, MonotonicTimeGoesOnAcrossAPause) {
    Clock& clock = Clock::Get();
    const auto before = clock.Monotonic();
    const auto calendar = clock.Now();
    clock.Sleep(50ms);
    EXPECT_GE(clock.Monotonic() - before, 30ms);
    EXPECT_GE(clock.Now() - calendar, 30ms);
}

}  // namespace
}  // namespace platform
