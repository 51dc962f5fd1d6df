#pragma once

#include <compare>
#include <cstdint>
#include <optional>

#include "lib/core/blob.h"

namespace tul {

/// A date with the time of day, to the second, in the machine's local time. Only its DER form is UTC.
/// What is not a date throws LogicalException.
class Date {
public:
    /// Now.
    Date() { SetToday(); }
    /// A day beyond the end of the month becomes its last day.
    Date(int32_t day, int32_t month, int32_t year, int32_t hour = 0, int32_t minute = 0, int32_t second = 0);
    /// From a UTCTime or GeneralizedTime element.
    explicit Date(ByteView der);

    void SetToday();
    /// A UTCTime element for the years 1950 to 2049, else a GeneralizedTime.
    Blob Export() const;
    Blob ExportGeneralizedTime() const;

    int32_t Day() const { return day_; }
    int32_t Month() const { return month_; }
    int32_t Year() const { return year_; }
    int32_t Hour() const { return hour_; }
    int32_t Minute() const { return minute_; }
    int32_t Second() const { return second_; }

    bool IsValid() const;
    /// 0 is Sunday.
    int32_t DayOfWeek() const { return (DayNumber(day_, month_, year_) + 1) % 7; }

    static bool IsLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }
    /// The Julian day number.
    static int32_t DayNumber(int32_t day, int32_t month, int32_t year);
    /// The start of that day.
    static Date FromDayNumber(int32_t dayNumber);
    /// The day of the month on which a weekday occurs for the n-th time, or for the last time if there are fewer.
    static int32_t DaysPerMonth(int32_t weekday, int32_t year, int32_t month, int32_t occurrence);

    /// 29 February becomes 28 February in a common year.
    Date& AddYears(int32_t years);
    Date& AddDays(int32_t days) { return AddSeconds(int64_t{days} * 86400); }
    Date& AddHours(int32_t hours) { return AddSeconds(int64_t{hours} * 3600); }
    Date& AddMinutes(int32_t minutes) { return AddSeconds(int64_t{minutes} * 60); }
    Date& SubYears(int32_t years) { return AddYears(-years); }
    Date& SubDays(int32_t days) { return AddDays(-days); }
    Date& SubHours(int32_t hours) { return AddHours(-hours); }
    Date& SubMinutes(int32_t minutes) { return AddMinutes(-minutes); }

    bool operator==(const Date& other) const { return Seconds() == other.Seconds(); }
    std::strong_ordering operator<=>(const Date& other) const { return Seconds() <=> other.Seconds(); }
    /// These compare the places in the year, whatever the years.
    bool NotEarlierInYear(const Date& other) const;
    bool EarlierInYear(const Date& other) const { return !NotEarlierInYear(other); }

    friend Date LocalToUTC(const Date& local);
    friend Date UTCToLocal(const Date& utc);

private:
    /// The fields as seconds since the start of 1970, in no particular zone.
    int64_t Seconds() const;
    void SetSeconds(int64_t seconds);
    Date& AddSeconds(int64_t seconds);
    void ClampDay();
    void RequireValid(const char* where) const;

    int32_t day_ = 1;
    int32_t month_ = 1;
    int32_t year_ = 1970;
    int32_t hour_ = 0;
    int32_t minute_ = 0;
    int32_t second_ = 0;

    /// The zone's offset when the date came from UTC. It tells apart the two passes of the hour that repeats in autumn.
    std::optional<int64_t> utcOffset_;
};

// By the rules that the system's zone has for that date.
Date LocalToUTC(const Date& local);
Date UTCToLocal(const Date& utc);

}  // namespace tul
