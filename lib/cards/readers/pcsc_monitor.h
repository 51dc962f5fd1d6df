#pragma once

#include <string>
#include <vector>

#include "lib/cards/readers/slot_monitor.h"
#include "platform/readers.h"

namespace tul {

class PCSCSystem;

/// A monitor that waits in the reader service. A wait occupies its context, so each monitor has one of its own.
class WaitingMonitor : public SlotMonitorBase {
protected:
    static constexpr std::chrono::seconds kWaitLimit{60};
    static constexpr std::chrono::milliseconds kRetryInterval{500};

    /// Replaces the context. False, with the old one in place, if the service is not running or the monitor stopping.
    bool Establish();
    /// After a successful Establish.
    platform::ReaderContext& Context() { return *context_; }

private:
    void wake() override;

    /// Only the monitor's own thread replaces the context, so it may use it without the lock.
    std::mutex contextLock_;
    std::unique_ptr<platform::ReaderContext> context_;
};

/// Reports the cards that come and go in one PC/SC reader.
class PCSCMonitor : public WaitingMonitor {
public:
    explicit PCSCMonitor(std::string readerName) : readerName_(std::move(readerName)) {}

private:
    bool Prepare() override;
    void Run() override;
    platform::ReaderAnswer<platform::ReaderStatus> Look();
    void AwaitReader();
    /// Tells, in order, of the changes that the reader's count shows since the last look, however many cards came and
    /// went (once for all of them), and that this is what is there now. A card that was there at both looks is told
    /// of as gone and back.
    void ReportChange(platform::ReaderStatus status);

    const std::string readerName_;
    platform::ReaderStatus known_;
};

/// Reports the readers that come and go. The subsystem must live until the monitor is disposed.
class USBMonitor : public WaitingMonitor {
public:
    explicit USBMonitor(const PCSCSystem& subsystem) : subsystem_(subsystem) {}

    /// Delivers an event that the reader service does not know of, on the caller's thread.
    void OnMessage(SlotEvent event) { Deliver(event); }

private:
    bool Prepare() override;
    void Run() override;
    void WatchReaders();
    void ReportChanges(std::vector<std::string> readers);

    const PCSCSystem& subsystem_;
    std::vector<std::string> known_;
};

}  // namespace tul
