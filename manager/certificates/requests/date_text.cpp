#include "manager/certificates/requests/date_text.h"

#include <charconv>
#include <cstdio>

#include "lib/core/exceptions.h"
#include "manager/certificates/requests/subject.h"

namespace tulGUI {
namespace {

constexpr int32_t kFirstYear = 2000;
constexpr int32_t kLastYear = 2500;

/// Digits with an optional sign, and nothing else.
std::optional<int32_t> Number(std::string_view text) {
    if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

/// Takes a number and the separator after it from the front of the text.
std::optional<int32_t> TakeNumber(std::string_view& text, char separator) {
    const size_t end = text.find(separator);
    if (end == text.npos) return std::nullopt;
    const std::string_view digits = text.substr(0, end);
    text.remove_prefix(end + 1);
    return Number(digits);
}

}  // namespace

std::string FormatDateText(const tul::Date& date) {
    char text[80];
    std::snprintf(text, sizeof text, "%.2d.%.2d.%.4d %.2d:%.2d:%.2d", date.Day(), date.Month(), date.Year(),
                  date.Hour(), date.Minute(), date.Second());
    return text;
}

std::optional<tul::Date> ParseDateText(std::string_view text) {
    const std::string dateAndTime = TrimBlanks(text) + ' ';
    std::string_view rest = dateAndTime;
    const auto day = TakeNumber(rest, '.');
    const auto month = TakeNumber(rest, '.');
    const auto year = TakeNumber(rest, ' ');
    if (!day || !month || !year || *year < kFirstYear || *year > kLastYear) return std::nullopt;

    const std::string time = TrimBlanks(rest);
    rest = time;
    const auto hour = rest.empty() ? 0 : TakeNumber(rest, ':');
    const auto minute = rest.empty() ? 0 : TakeNumber(rest, ':');
    const auto second = rest.empty() ? 0 : Number(rest);
    if (!hour || !minute || !second) return std::nullopt;

    try {
        const tul::Date date(*day, *month, *year, *hour, *minute, *second);
        // The constructor lowers a day that the month does not have.
        if (date.Day() != *day) return std::nullopt;
        return date;
    } catch (const tul::Exception&) {
        // A date that the calendar does not have is none.
        return std::nullopt;
    }
}

}  // namespace tulGUI
