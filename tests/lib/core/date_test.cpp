/*
 * Tests Date as a calendar and as a reader and writer of the two ASN.1 time types. A Date holds
 * local time, so the tests set TZ and check that an encoded instant comes back out as the same
 * instant, also around changes of daylight saving. Malformed encodings must fail with one of two
 * messages.
 */
#include "lib/core/date.h"

#include <gtest/gtest.h>

#include "lib/core/ber_coder.h"
#include "tests/support/errors.h"
#include "tests/support/sandbox.h"

namespace tul {
namespace {

using test::ErrorOf;

Blob UtcTime(std::string_view text) {
    return BERCoder(tag::UtcTime, AsBytes(text)).Export();
}
Blob GeneralizedTime(std::string_view text) {
    return BERCoder(tag::GeneralizedTime, AsBytes(text)).Export();
}

TEST(Date, FollowsTheCalendar) {
    EXPECT_EQ(Date::DayNumber(1, 1, 2000), 2451545);
    EXPECT_EQ(Date::FromDayNumber(2451545).DayOfWeek(), 6);
    // A day past the month's end is pulled back to the last one, as 1900 was no leap year. Day 0
    // and month 13, further down, throw instead.
    EXPECT_EQ(Date(29, 2, 1900).Day(), 28);
    EXPECT_EQ(Date(29, 2, 2000).AddYears(1), Date(28, 2, 2001));
    EXPECT_EQ(Date(31, 12, 1999, 23).AddMinutes(90), Date(1, 1, 2000, 0, 30));
    EXPECT_EQ(Date(1, 3, 1968).SubHours(25), Date(28, 2, 1968, 23));
    EXPECT_LT(Date(31, 12, 1999, 23, 59, 59), Date(1, 1, 2000));
    EXPECT_TRUE(Date(1, 1, 2000).EarlierInYear(Date(31, 12, 1999)));
    // The Sundays of March 2021 are the 7th, 14th, 21st and 28th. Asking weekday 0 for its second
    // gives 14; a fifth does not exist, so the last one, 28, is returned.
    EXPECT_EQ(Date::DaysPerMonth(0, 2021, 3, 2), 14);
    EXPECT_EQ(Date::DaysPerMonth(0, 2021, 3, 5), 28);
    EXPECT_THROW(Date(0, 1, 2021), LogicalException);
    EXPECT_THROW(Date(1, 13, 2021), LogicalException);
    for (const int32_t month : {0, 13, -1}) {
        EXPECT_EQ(ErrorOf([&] { Date::DaysPerMonth(0, 2021, month, 1); }), "wrong parameter") << month;
    }
}

TEST(Date, ExportsTheInstantThatItRead) {
    // Export writes UTCTime for the years 1950 to 2049 and GeneralizedTime outside them, whichever
    // type was read. Offsets are folded into UTC: 23:30 at -0130 becomes 01:00 on the next day.
    // Missing seconds are written as 00 and fractions are dropped.
    const std::pair<Blob, Blob> cases[] = {
        {UtcTime("500101000000Z"), UtcTime("500101000000Z")},
        {UtcTime("9912312359Z"), UtcTime("991231235900Z")},
        {UtcTime("991231233000+0100"), UtcTime("991231223000Z")},
        {UtcTime("9912312330-0130"), UtcTime("000101010000Z")},
        {GeneralizedTime("20491231235959Z"), UtcTime("491231235959Z")},
        {GeneralizedTime("20500101010000.5+01"), GeneralizedTime("20500101000000Z")},
        {GeneralizedTime("19491231235959Z"), GeneralizedTime("19491231235959Z")},
        {GeneralizedTime("99991231235959Z"), GeneralizedTime("99991231235959Z")},
    };
    for (const char* zoneName : {"UTC", "Europe/Berlin", "America/St_Johns", "Australia/Sydney"}) {
        const test::ScopedEnvironment zone("TZ", zoneName);
        for (const auto& [read, written] : cases) EXPECT_EQ(Date(read).Export(), written) << zoneName;
    }
}

TEST(Date, IsRightAroundTheChangesOfDaylightSaving) {
    const test::ScopedEnvironment zone("TZ", "Europe/Berlin");
    // Berlin's clocks jump from 02:00 to 03:00 on 28 March 2021, so 01:30Z shows as 03:30. On 31
    // October 00:30Z and 01:30Z both show as 02:30; the two dates compare equal to the same local
    // time, yet each must export its own instant.
    const std::pair<const char*, Date> cases[] = {
        {"210328003000Z", Date(28, 3, 2021, 1, 30)},
        {"210328013000Z", Date(28, 3, 2021, 3, 30)},
        {"211031003000Z", Date(31, 10, 2021, 2, 30)},
        {"211031013000Z", Date(31, 10, 2021, 2, 30)},
    };
    for (const auto& [utc, local] : cases) {
        EXPECT_EQ(Date(UtcTime(utc)), local) << utc;
        EXPECT_EQ(Date(UtcTime(utc)).Export(), UtcTime(utc));
    }
    EXPECT_EQ(Date(28, 3, 2021, 3, 30).Export(), UtcTime("210328013000Z"));
    // Adding days keeps the time on the clock, not the distance in hours: 11:00Z in January is
    // 12:00 in Berlin, and 12:00 on 15 July is 10:00Z.
    EXPECT_EQ(Date(UtcTime("210115110000Z")).AddDays(181).ExportGeneralizedTime(), GeneralizedTime("20210715100000Z"));
}

TEST(Date, RefusesMalformedTimes) {
    // A missing or impossible zone gives "wrong date"; fields that are no digits or lie outside
    // the calendar or clock, such as 31 April or 24:00, give "Invalid dateformat".
    const std::pair<const char*, const char*> cases[] = {
        {"9912312359", "wrong date"},
        {"991231235959", "wrong date"},
        {"991231235959+9900", "wrong date"},
        {"990431000000Z", "Invalid dateformat"},
        {"99xx01000000Z", "Invalid dateformat"},
        {"991231240000Z", "Invalid dateformat"},
        {"991231236000Z", "Invalid dateformat"},
        // No leap second.
        {"991231235960Z", "Invalid dateformat"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { Date{UtcTime(c.first)}; }), c.second) << c.first;
}

}  // namespace
}  // namespace tul
