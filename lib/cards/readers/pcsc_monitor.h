#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/cards/readers/slot_monitor.h"
#include "platform/readers.h"

namespace tul {

class PCSCContext;
class PCSCSystem;

/// Watches the PC/SC readers of one subsystem on one thread, in one wait of the reader service on one context of its
/// own: the list of readers for the subsystem's handler, and the card in each reader whose slot asks for it.
///
/// A card watch reports the cards that come and go, ReaderRemoved once when its reader goes or the service stops (a
/// reader that comes back counts as holding a swapped card), and Timeout after a minute without a change. The list
/// watch reports ReaderAdded for each reader that comes and has no slot, and ReaderRemoved for each slot whose reader
/// goes. Events are delivered on the monitor's thread, one at a time, and under the watch's own lock.
class ReaderMonitor : public std::enable_shared_from_this<ReaderMonitor> {
public:
    class CardWatch;

    /// The subsystem must live until the list watch has stopped, and the context until the monitor ends.
    ReaderMonitor(const PCSCSystem& subsystem, std::shared_ptr<PCSCContext> context);
    ReaderMonitor(const ReaderMonitor&) = delete;
    ReaderMonitor& operator=(const ReaderMonitor&) = delete;
    ~ReaderMonitor();

    /// Reports the changes of the list of readers against the subsystem's slots of now. The first handler stays the
    /// only one until StopWatchingReaders.
    void WatchReaders(IEventHandler& handler);
    /// Once it returns, the handler is not called any more; without card watches the thread has ended too.
    void StopWatchingReaders();
    /// Delivers an event that the reader service does not know of to the list watch's handler, on the caller's thread.
    void ReportToReaderWatch(SlotEvent event);

    /// Reports every change of the card in the reader after it returns. Null, and no event ever, if the reader can't
    /// be watched.
    std::shared_ptr<CardWatch> WatchCard(const std::string& reader, IEventHandler& handler);
    /// Once it returns, the watch's handler is not called any more. It may be called from any handler.
    void StopWatchingCard(const std::shared_ptr<CardWatch>& watch);

    /// Ends the thread, whatever it still watches, and waits for it unless it is the caller's own.
    void Stop();

private:
    /// One run of the thread: its context, and whether it is to end.
    struct Run {
        bool stopping = false;
        /// Only the run's thread replaces it, so it may use it without the lock.
        std::unique_ptr<platform::ReaderContext> context;
    };

    /// Under threadLock_.
    void Start();
    /// Ends the thread once nothing is watched, unless it is the caller's own.
    void StopIfIdle();
    void RunThread(Run& run);
    /// Returns when the service or the monitor stops.
    void Watch(Run& run);
    /// Looks at the readers and the watched cards, reports what has changed, and notes in `scene` what the next wait
    /// compares with. False if the service has stopped.
    bool Look(Run& run, platform::ReaderScene& scene);
    void ReportReaders(std::vector<std::string> readers);
    void ReportLostService();
    /// How long the next wait may last: until the first card watch is due a Timeout, or the next look for a reader
    /// that has gone.
    std::chrono::milliseconds NextWait() const;
    std::vector<std::shared_ptr<CardWatch>> CardWatches() const;

    bool Establish(Run& run);
    bool IsStopping(const Run& run) const;
    /// False if the run is stopped before the time is up.
    bool Pause(const Run& run, std::chrono::milliseconds duration);

    const PCSCSystem& subsystem_;
    const std::shared_ptr<PCSCContext> sharedContext_;

    /// Held while the thread starts or stops, so that a new run never overlaps the end of the last one.
    std::mutex threadLock_;
    /// Guards what is watched, the runs and their contexts.
    mutable std::mutex lock_;
    std::condition_variable stopSignal_;
    std::shared_ptr<Run> run_;
    std::thread thread_;
    bool watchingReaders_ = false;
    std::vector<std::shared_ptr<CardWatch>> cardWatches_;

    /// Guards the list watch's handler, and is held while it runs.
    CriticalSection readerWatchLock_;
    IEventHandler* readerHandler_ = nullptr;
    std::vector<std::string> knownReaders_;
};

/// A slot's card watch in the subsystem's ReaderMonitor, behind the interface of a slot's monitor.
class PCSCMonitor : public ISlotMonitor {
public:
    PCSCMonitor(std::shared_ptr<ReaderMonitor> monitor, std::string readerName)
        : monitor_(std::move(monitor)), readerName_(std::move(readerName)) {}

    void start(IEventHandler& handler) override;
    void stop() override;
    bool IsStopping() const override { return stopped_; }
    void Dispose() override { stop(); }

private:
    const std::shared_ptr<ReaderMonitor> monitor_;
    const std::string readerName_;
    std::shared_ptr<ReaderMonitor::CardWatch> watch_;
    bool stopped_ = false;
};

}  // namespace tul
