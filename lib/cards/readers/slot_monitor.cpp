#include "lib/cards/readers/slot_monitor.h"

#include <system_error>

#include "lib/cards/readers/slot.h"
#include "lib/cards/readers/trace.h"

namespace tul {
namespace {

constexpr std::chrono::milliseconds kPollInterval{50};

}  // namespace

void SlotMonitorBase::start(IEventHandler& handler) {
    // It also keeps the handler, which may dispose of the monitor, from running before `thread_` is set.
    const Lock lock(handlerLock_);
    handler_ = &handler;
    if (thread_.joinable() || !Prepare()) return;
    try {
        thread_ = std::thread([self = shared_from_this()] {
            try {
                self->Run();
            } catch (const std::exception& error) {
                // A monitor thread has no caller to tell: the next call finds the card as it is.
                Trace(error.what());
            }
        });
    } catch (const std::system_error&) {
        throw SmartcardException("Couldn't start the thread", "SlotMonitorBase::start");
    }
}

void SlotMonitorBase::stop() {
    {
        const std::lock_guard lock(stopLock_);
        stopRequested_ = true;
    }
    stopSignal_.notify_all();
    wake();

    const Lock lock(handlerLock_);
    handler_ = nullptr;
}

bool SlotMonitorBase::IsStopping() const {
    const std::lock_guard lock(stopLock_);
    return stopRequested_;
}

void SlotMonitorBase::Dispose() {
    stop();
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    if (thread_.joinable()) thread_.join();
}

void SlotMonitorBase::Deliver(SlotEvent event) {
    const Lock lock(handlerLock_);
    try {
        if (handler_) handler_->OnEvent(event);
    } catch (const std::exception& error) {
        // A monitor thread has no caller to tell: the handler's own call reports its errors.
        Trace(error.what());
    }
}

bool SlotMonitorBase::Pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(stopLock_);
    return !stopSignal_.wait_for(lock, duration, [this] { return stopRequested_; });
}

bool SlotMonitor::Prepare() {
    present_ = slot_.IsTokenPresent();
    return true;
}

void SlotMonitor::Run() {
    while (Pause(kPollInterval)) {
        if (slot_.IsTokenPresent() == present_) continue;
        present_ = !present_;
        Deliver(present_ ? SlotEvent::CardInserted : SlotEvent::CardRemoved);
    }
}

}  // namespace tul
