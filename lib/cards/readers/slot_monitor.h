#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>

#include "lib/cards/readers/event_handler.h"
#include "lib/core/critical_section.h"

namespace tul {

class ISlot;

/// A thread that watches something and reports its changes. Hold it in a shared_ptr, and Dispose it before letting go.
class ISlotMonitor {
public:
    virtual ~ISlotMonitor() = default;

    /// Every change after it returns is reported. On a monitor that was started before, it only replaces the handler.
    virtual void start(IEventHandler& handler) = 0;
    /// Waits for an event in progress; no further one is delivered.
    virtual void stop() = 0;
    virtual bool IsStopping() const = 0;
    /// Stops, and waits for the thread to end. Called from the monitor's own handler, it lets the thread end by itself.
    virtual void Dispose() = 0;
};

class SlotMonitorBase : public ISlotMonitor, public std::enable_shared_from_this<SlotMonitorBase> {
public:
    void start(IEventHandler& handler) override;
    void stop() override;
    bool IsStopping() const override;
    void Dispose() override;

protected:
    /// Notes, on the starting thread, the state that changes are measured against. False: there is nothing to watch.
    virtual bool Prepare() = 0;
    /// Watches until IsStopping. An exception ends the thread quietly.
    virtual void Run() = 0;
    /// Interrupts a wait of Run other than Pause.
    virtual void wake() {}

    /// The handler's exceptions are dropped.
    void Deliver(SlotEvent event);
    /// False if the monitor is stopped before the time is up.
    bool Pause(std::chrono::milliseconds duration);

private:
    /// Guards the handler, and is held while it runs.
    CriticalSection handlerLock_;
    IEventHandler* handler_ = nullptr;

    mutable std::mutex stopLock_;
    std::condition_variable stopSignal_;
    bool stopRequested_ = false;

    std::thread thread_;
};

/// Watches a slot of any kind by asking it every 50 ms. The slot must live until the monitor is disposed.
class SlotMonitor : public SlotMonitorBase {
public:
    explicit SlotMonitor(ISlot& slot) : slot_(slot) {}

private:
    bool Prepare() override;
    void Run() override;

    ISlot& slot_;
    bool present_ = false;
};

}  // namespace tul
