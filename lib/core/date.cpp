/*
 * Keeps a date and time as local wall-clock fields and converts it to and from UTC, DER time
 * elements and day numbers. Arithmetic other than on years goes through a count of seconds from
 * 1970, and SetSeconds turns the count back into fields with all carries done. DER input is
 * shifted to UTC by its own offset and then to local time; export goes from local time to UTC.
 * UTCToLocal remembers the zone offset it used, and LocalToUTC tries that one first.
 */
#include "lib/core/date.h"

#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "lib/core/ber_coder.h"
#include "lib/core/byte_reader.h"
#include "lib/core/exceptions.h"
#include "platform/clock.h"

namespace tul {
namespace {

namespace chrono = std::chrono;

constexpr int64_t kSecondsPerDay = 86400;
// Added to days counted from 1970. DayOfWeek gives (2440588 + 1) % 7 = 4 for 1 January 1970, a
// Thursday.
constexpr int32_t kDayNumberOf1970 = 2440588;
constexpr int32_t kFirstUtcTimeYear = 1950;
constexpr int32_t kLastUtcTimeYear = 2049;

bool IsMonth(int32_t month) {
    return month >= 1 && month <= 12;
}

int32_t MonthLength(int32_t month, int32_t year) {
    constexpr int32_t kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table, so callers check it with IsMonth first.
    return kLengths[month - 1] + (month == 2 && Date::IsLeapYear(year));
}

int64_t ZoneOffset(int64_t utcSeconds, const char* where) {
    const auto offset = platform::UtcOffset(chrono::sys_seconds(chrono::seconds(utcSeconds)));
    if (!offset) throw LogicalException("Invalid time zone", where);
    return offset->count();
}

[[noreturn]] void ThrowWrongDate() {
    throw LogicalException("wrong date", "Date::Date");
}

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}
bool IsSign(uint8_t c) {
    return c == '+' || c == '-';
}

/// As lenient as atoi, for cards hold dates such as " 1".
int32_t ReadNumber(ByteReader& in, size_t digits) {
    // The copy gives strtol its terminating zero. Text without digits reads as 0, which
    // RequireValid later rejects for a month or day but accepts for an hour.
    const std::string text(AsText(in.View(digits)));
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

/// What follows the time: a fraction of a second, which is dropped, and "Z" or the minutes ahead of UTC as +hh[mm].
int32_t ReadOffset(ByteReader& in) {
    if (in.Peek() == '.' || in.Peek() == ',') {
        do {
            in.Skip(1);
        } while (!in.AtEnd() && IsDigit(in.Peek()));
    }
    if (in.AtEnd() || !IsSign(in.Peek())) return 0;

    const int32_t sign = in.U8() == '-' ? -1 : 1;
    const int32_t hours = ReadNumber(in, 2);
    const int32_t minutes = in.AtEnd() ? 0 : ReadNumber(in, 2);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) ThrowWrongDate();
    // "-0530" gives -(5 * 60 + 30) = -330. The constructor subtracts this, so UTC comes out 330
    // minutes later than the written time.
    return sign * (hours * 60 + minutes);
}

Blob TimeElement(uint8_t timeTag, const Date& utc) {
    if (utc.Year() < 0 || utc.Year() > 9999) throw LogicalException("Invalid dateformat", "Date::Export");
    char text[80];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", utc.Year(), utc.Month(), utc.Day(), utc.Hour(),
                  utc.Minute(), utc.Second());
    // A UTCTime drops the century by skipping two characters: 20240305070809Z becomes
    // 240305070809Z. The "Z" is fixed, so the date passed in must already be UTC.
    return BERCoder(timeTag, AsBytes(timeTag == tag::UtcTime ? text + 2 : text)).Export();
}

}  // namespace

Date::Date(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute, int32_t second)
    : day_(day), month_(month), year_(year), hour_(hour), minute_(minute), second_(second) {
    // Clamping comes before the check, so 31 April becomes 30 April instead of throwing. A wrong
    // month is left alone and throws in RequireValid.
    ClampDay();
    RequireValid("Date::Date");
}

Date::Date(ByteView der) {
    const BERCoder element = BERCoder::Decode(der);
    ByteReader in(element.getValue(), ThrowWrongDate);
    if (element.getTag() == tag::UtcTime) {
        year_ = 1900 + ReadNumber(in, 2);
        // Two digits cover 1950 to 2049: "50" stays 1950, while "49" becomes 1949 and then 2049.
        if (year_ < kFirstUtcTimeYear) year_ += 100;
    } else {
        year_ = ReadNumber(in, 4);
    }
    for (int32_t* field : {&month_, &day_, &hour_, &minute_}) *field = ReadNumber(in, 2);
    // Seconds may be missing. If a "Z" or a sign follows the minutes, second_ keeps its initial 0.
    if (in.Peek() != 'Z' && !IsSign(in.Peek())) second_ = ReadNumber(in, 2);
    const int32_t offset = ReadOffset(in);

    // Must come before the arithmetic, because SetSeconds writes real calendar fields and would
    // hide a wrong month or day.
    RequireValid("Date::Date");
    *this = UTCToLocal(SubMinutes(offset));
}

void Date::SetToday() {
    // The fields hold UTC only until the next statement turns them into local time.
    SetSeconds(chrono::floor<chrono::seconds>(platform::Clock::Get().Now()).time_since_epoch().count());
    *this = UTCToLocal(*this);
    RequireValid("Date::SetToday");
}

Blob Date::Export() const {
    const Date utc = LocalToUTC(*this);
    // Judged by the UTC year: 00:30 on 1 January 2050, one hour ahead of UTC, is still 2049 and
    // fits a UTCTime.
    const bool fitsUtcTime = utc.year_ >= kFirstUtcTimeYear && utc.year_ <= kLastUtcTimeYear;
    return TimeElement(fitsUtcTime ? tag::UtcTime : tag::GeneralizedTime, utc);
}

Blob Date::ExportGeneralizedTime() const {
    return TimeElement(tag::GeneralizedTime, LocalToUTC(*this));
}

bool Date::IsValid() const {
    return year_ >= 0 && IsMonth(month_) && day_ >= 1 && day_ <= MonthLength(month_, year_) && hour_ >= 0 &&
           hour_ < 24 && minute_ >= 0 && minute_ < 60 && second_ >= 0 && second_ < 60;
}

void Date::RequireValid(const char* where) const {
    if (!IsValid()) throw LogicalException("Invalid dateformat", where);
}

void Date::ClampDay() {
    if (IsMonth(month_)) day_ = std::min(day_, MonthLength(month_, year_));
}

int32_t Date::DayNumber(int32_t day, int32_t month, int32_t year) {
    const chrono::sys_days date = chrono::year(year) / month / day;
    return static_cast<int32_t>(date.time_since_epoch().count()) + kDayNumberOf1970;
}

Date Date::FromDayNumber(int32_t dayNumber) {
    return Date(1, 1, 1970).AddDays(dayNumber - kDayNumberOf1970);
}

int32_t Date::DaysPerMonth(int32_t weekday, int32_t year, int32_t month, int32_t occurrence) {
    if (!IsMonth(month)) throw LogicalException("wrong parameter", "Date::DaysPerMonth");
    // Adding 7 keeps the remainder from going negative. If the month begins on a Friday (5), the
    // first Sunday (0) is 1 + (0 - 5 + 7) % 7 = 3.
    int32_t day = 1 + (weekday - Date(1, month, year).DayOfWeek() + 7) % 7;
    // From day 3, a fifth occurrence is day 31 in a month of 31 days, but stays at 24 in one of
    // 30.
    for (int32_t count = 1; count != occurrence && day + 7 <= MonthLength(month, year); ++count) day += 7;
    return day;
}

Date& Date::AddYears(int32_t years) {
    year_ += years;
    ClampDay();
    return *this;
}

Date& Date::AddSeconds(int64_t seconds) {
    // Counts on the wall clock without asking for the zone, so adding a day across a clock change
    // keeps the time of day. The remembered utcOffset_ is not updated.
    SetSeconds(Seconds() + seconds);
    return *this;
}

int64_t Date::Seconds() const {
    // The 64-bit kSecondsPerDay makes the whole product 64 bits wide; 32 bits would overflow in
    // 2038.
    return (DayNumber(day_, month_, year_) - kDayNumberOf1970) * kSecondsPerDay + (hour_ * 60 + minute_) * 60 + second_;
}

void Date::SetSeconds(int64_t seconds) {
    const chrono::sys_seconds instant{chrono::seconds(seconds)};
    // Rounds down, not towards zero, so -1 becomes 23:59:59 on 31 December 1969.
    const auto midnight = chrono::floor<chrono::days>(instant);
    const chrono::year_month_day date(midnight);
    const chrono::hh_mm_ss time(instant - midnight);
    day_ = static_cast<int32_t>(unsigned(date.day()));
    month_ = static_cast<int32_t>(unsigned(date.month()));
    year_ = int(date.year());
    hour_ = static_cast<int32_t>(time.hours().count());
    minute_ = static_cast<int32_t>(time.minutes().count());
    second_ = static_cast<int32_t>(time.seconds().count());
}

bool Date::NotEarlierInYear(const Date& other) const {
    return std::tie(month_, day_, hour_, minute_, second_) >=
           std::tie(other.month_, other.day_, other.hour_, other.minute_, other.second_);
}

Date LocalToUTC(const Date& local) {
    const int64_t seconds = local.Seconds();
    const auto offsetAt = [](int64_t utcSeconds) { return ZoneOffset(utcSeconds, "::LocalToUTC"); };

    // The offset is one of those in force around that day. A time that the clocks skip keeps the earlier one.
    const int64_t before = offsetAt(seconds - kSecondsPerDay);
    int64_t offset = before;
    // The remembered offset goes first because in a repeated hour two offsets pass the test below.
    // Without it, the offset from before the change wins, which means the first pass.
    for (const int64_t candidate : {local.utcOffset_.value_or(before), before, offsetAt(seconds + kSecondsPerDay)}) {
        // A candidate holds if the zone really uses it at the UTC moment it implies. When clocks
        // go back from +2 h to +1 h at 01:00 UTC, 02:30 local fits both 00:30 and 01:30 UTC.
        if (offsetAt(seconds - candidate) == candidate) {
            offset = candidate;
            break;
        }
    }
    Date utc = local;
    utc.utcOffset_.reset();
    return utc.AddSeconds(-offset);
}

Date UTCToLocal(const Date& utc) {
    Date local = utc;
    // Looked up before the fields move, since ZoneOffset expects UTC seconds.
    local.utcOffset_ = ZoneOffset(utc.Seconds(), "::UTCToLocal");
    return local.AddSeconds(*local.utcOffset_);
}

}  // namespace tul
