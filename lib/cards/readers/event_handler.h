#pragma once

#include <cstdint>

namespace tul {

enum class SlotEvent : uint32_t {
    CardRemoved = 0x10,
    CardInserted = 0x20,
    ReaderRemoved = 0x40,  ///< Or it can no longer be watched.
    ReaderAdded = 0x80,
    SessionLocked = 0x200,
    SessionUnlocked = 0x400,
    SessionAskedToEnd = 0x800,
    SessionEnding = 0x1000,
    Timeout = 0x1000000,  ///< A minute has passed without a change.
};

/// Receives events on the threads of the monitors. Those of one monitor never overlap; those of several may.
/// Stopping a monitor waits for the call in progress, so do not stop one while holding a lock that OnEvent takes.
class IEventHandler {
public:
    virtual ~IEventHandler() = default;

    virtual void OnEvent(SlotEvent event) = 0;
};

}  // namespace tul
