#include "platform/clock.h"

#include <ctime>
#include <thread>

namespace platform {
namespace {

using namespace std::chrono;

class SystemClock : public Clock {
public:
    system_clock::time_point Now() override { return system_clock::now(); }

    steady_clock::time_point Monotonic() override {
        // Unlike CLOCK_MONOTONIC this counts a suspension, so a cached PIN expires on a closed laptop too.
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        return steady_clock::time_point(seconds(now.tv_sec) + nanoseconds(now.tv_nsec));
    }

    void Sleep(milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Clock& Clock::Native() {
    static Clock& clock = *new SystemClock;
    return clock;
}

std::optional<seconds> UtcOffset(sys_seconds instant) {
    tzset();
    const time_t time = instant.time_since_epoch().count();
    tm local{};
    if (!localtime_r(&time, &local)) return std::nullopt;
    return seconds(local.tm_gmtoff);
}

}  // namespace platform
