#include "platform/clock.h"

#include <windows.h>

#include <thread>

namespace platform {
namespace {

using namespace std::chrono;

/// FILETIME counts 100 ns from 1601.
constexpr int64_t kFileTimeOfUnixEpoch = 116444736000000000;

class SystemClock : public Clock {
public:
    system_clock::time_point Now() override { return system_clock::now(); }

    // Unlike the performance counter this goes on while the machine sleeps, so a cached PIN expires on a closed laptop.
    steady_clock::time_point Monotonic() override {
        return steady_clock::time_point(duration_cast<steady_clock::duration>(milliseconds(GetTickCount64())));
    }

    void Sleep(milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

SYSTEMTIME ToSystemTime(sys_seconds instant) {
    const int64_t ticks = instant.time_since_epoch().count() * 10'000'000 + kFileTimeOfUnixEpoch;
    const FILETIME file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME time{};
    FileTimeToSystemTime(&file, &time);
    return time;
}

std::optional<int64_t> Ticks(const SYSTEMTIME& time) {
    FILETIME file{};
    if (!SystemTimeToFileTime(&time, &file)) return std::nullopt;
    return static_cast<int64_t>(file.dwHighDateTime) << 32 | file.dwLowDateTime;
}

}  // namespace

Clock& Clock::Native() {
    static Clock& clock = *new SystemClock;
    return clock;
}

std::optional<seconds> UtcOffset(sys_seconds instant) {
    if (instant.time_since_epoch().count() < 0) return std::nullopt;
    const SYSTEMTIME utc = ToSystemTime(instant);
    // The system's zone with its rules for that year, summer time included.
    TIME_ZONE_INFORMATION zone{};
    SYSTEMTIME local{};
    if (!GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone) ||
        !SystemTimeToTzSpecificLocalTime(&zone, &utc, &local)) {
        return std::nullopt;
    }
    const auto from = Ticks(utc);
    const auto to = Ticks(local);
    if (!from || !to) return std::nullopt;
    return seconds((*to - *from) / 10'000'000);
}

}  // namespace platform
