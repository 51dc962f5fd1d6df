#pragma once

#include <string>
#include <string_view>

#include "lib/cards/readers/slot.h"
#include "lib/core/critical_section.h"

namespace tul {

/// A family of readers and their slots. Any thread may use it.
class ISubsystem : public ReferenceCounter {
public:
    /// Replaces the list of slots by one for the readers that are there now.
    virtual void Refresh() = 0;

    virtual std::string GetName() const = 0;

    virtual size_t GetSlotCount() const = 0;
    /// The listed slot itself, which does not keep the subsystem alive: Clone it for keeping. A bad index is an
    /// OutOfRangeException.
    virtual Ref<ISlot> GetSlot(size_t index) const = 0;
    /// A clone of the listed slot of exactly that name, or null.
    virtual Ref<ISlot> GetSlotByName(std::string_view readerName) const = 0;
};

/// The base of the subsystems.
class Subsystem : public ISubsystem {
protected:
    /// Guards the list of slots.
    mutable CriticalSection lock_;
};

}  // namespace tul
