#include "lib/cards/encoding/card_values.h"

#include <cstdio>

#include "lib/core/conversions.h"
#include "platform/clock.h"

namespace tul {

bool IsPrintableBlob(ByteView bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](uint8_t byte) { return (byte >= ' ' && byte <= '@') || (byte >= 'Z' && byte <= 'z'); });
}

uint32_t blob2uint(ByteView bytes) {
    const size_t size = bytes.size();
    return size == 1 || size == 2 || size == 4 ? blob2long(bytes) : 0;
}

namespace {

/// YYYYMMDDhhmmss of an instant.
std::string Digits(std::chrono::sys_seconds instant) {
    using namespace std::chrono;
    const auto midnight = floor<days>(instant);
    const year_month_day date(midnight);
    const hh_mm_ss time(instant - midnight);

    char text[64];
    std::snprintf(text, sizeof text, "%04d%02u%02u%02d%02d%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::chrono::sys_seconds Now() {
    return std::chrono::floor<std::chrono::seconds>(platform::Clock::Get().Now());
}

}  // namespace

Blob GetGeneralizedTimeNow() {
    return Blob(Digits(Now()) + "Z");
}

Blob GetLocalTimeDigits() {
    const auto now = Now();
    return Blob(Digits(now + platform::UtcOffset(now).value_or(std::chrono::seconds(0))));
}

}  // namespace tul
