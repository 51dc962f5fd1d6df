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

Blob GetGeneralizedTimeNow() {
    using namespace std::chrono;
    const auto now = floor<seconds>(platform::Clock::Get().Now());
    const auto midnight = floor<days>(now);
    const year_month_day date(midnight);
    const hh_mm_ss time(now - midnight);

    char text[64];
    std::snprintf(text, sizeof text, "%04d%02u%02u%02d%02d%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return Blob(std::string_view(text));
}

}  // namespace tul
