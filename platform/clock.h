#pragma once

#include <chrono>
#include <optional>

#include "platform/service.h"

namespace platform {

class Clock : public Service<Clock> {
public:
    static Clock& Native();

    /// The calendar time.
    virtual std::chrono::system_clock::time_point Now() = 0;

    /// A time that never jumps back and goes on while the machine sleeps, for time-outs.
    virtual std::chrono::steady_clock::time_point Monotonic() = 0;

    /// A pause that a card or a reader needs. Threads wait for each other with joins and condition variables instead.
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

/// How far local time is ahead of UTC at an instant, by the rules of the system's zone; nothing if they can't be read.
std::optional<std::chrono::seconds> UtcOffset(std::chrono::sys_seconds instant);

}  // namespace platform
