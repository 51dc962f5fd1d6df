#include "lib/cards/readers/pcsc_monitor.h"

#include <algorithm>
#include <system_error>

#include "lib/cards/readers/pcsc_context.h"
#include "lib/cards/readers/pcsc_system.h"
#include "lib/cards/readers/trace.h"

namespace tul {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr std::chrono::seconds kWaitLimit{60};
constexpr milliseconds kRetryInterval{500};

bool IsReaderGone(ReaderResult result) {
    switch (result) {
        case ReaderResult::InvalidHandle:
        case ReaderResult::NoReadersAvailable:
        case ReaderResult::ReaderUnavailable:
        case ReaderResult::ReaderUnsupported:
        case ReaderResult::SystemCancelled:
        case ReaderResult::UnknownReader:
            return true;
        default:
            return IsServiceGone(result);
    }
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool SameCard(const platform::ReaderStatus& one, const platform::ReaderStatus& other) {
    return one.cardPresent == other.cardPresent && one.cardEvents == other.cardEvents;
}

void Deliver(CriticalSection& lock, IEventHandler* const& handler, SlotEvent event) {
    const Lock held(lock);
    try {
        if (handler) handler->OnEvent(event);
    } catch (const std::exception& error) {
        Trace(error.what());
    }
}

}  // namespace

class ReaderMonitor::CardWatch {
public:
    CardWatch(std::string reader, platform::ReaderStatus known, IEventHandler& handler)
        : reader(std::move(reader)), known_(std::move(known)), handler_(&handler) {}

    void SetHandler(IEventHandler* handler) {
        const Lock lock(lock_);
        handler_ = handler;
    }

    /// On the monitor's thread: reports what has become of the card since the last look.
    void Look(const platform::ReaderAnswer<platform::ReaderStatus>& status, steady_clock::time_point now) {
        if (status) {
            if (std::exchange(lost_, false) || !SameCard(known_, status.value)) {
                ReportChange(status.value);
            } else if (now >= due_) {
                Deliver(lock_, handler_, SlotEvent::Timeout);
            } else {
                return;
            }
            due_ = now + kWaitLimit;
        } else if (IsReaderGone(status.result)) {
            Lose();
        }
    }

    void Lose() {
        if (!std::exchange(lost_, true)) Deliver(lock_, handler_, SlotEvent::ReaderRemoved);
    }

    bool IsLost() const { return lost_; }
    steady_clock::time_point Due() const { return due_; }

    const std::string reader;

private:
    /// The card that was known, if any, has gone, and this is what is there now.
    void ReportChange(const platform::ReaderStatus& status) {
        const bool wasPresent = std::exchange(known_, status).cardPresent;
        if (wasPresent) Deliver(lock_, handler_, SlotEvent::CardRemoved);
        if (known_.cardPresent) Deliver(lock_, handler_, SlotEvent::CardInserted);
    }

    // Only the monitor's thread uses these once the watch is added.
    platform::ReaderStatus known_;
    bool lost_ = false;
    steady_clock::time_point due_ = steady_clock::now() + kWaitLimit;

    /// Guards the handler, and is held while it runs.
    CriticalSection lock_;
    IEventHandler* handler_;
};

ReaderMonitor::ReaderMonitor(const PCSCSystem& subsystem, std::shared_ptr<PCSCContext> context)
    : subsystem_(subsystem), sharedContext_(std::move(context)) {}

ReaderMonitor::~ReaderMonitor() {
    if (!thread_.joinable()) return;
    thread_.get_id() == std::this_thread::get_id() ? thread_.detach() : thread_.join();
}

void ReaderMonitor::WatchReaders(IEventHandler& handler) {
    const std::lock_guard threadLock(threadLock_);
    {
        const Lock lock(readerWatchLock_);
        if (readerHandler_) return;
        knownReaders_ = subsystem_.GetSlotNames();
        readerHandler_ = &handler;
    }
    {
        const std::lock_guard lock(lock_);
        watchingReaders_ = true;
    }
    Start();
}

void ReaderMonitor::StopWatchingReaders() {
    {
        const Lock lock(readerWatchLock_);
        readerHandler_ = nullptr;
    }
    {
        const std::lock_guard lock(lock_);
        watchingReaders_ = false;
    }
    StopIfIdle();
}

void ReaderMonitor::ReportToReaderWatch(SlotEvent event) {
    Deliver(readerWatchLock_, readerHandler_, event);
}

std::shared_ptr<ReaderMonitor::CardWatch> ReaderMonitor::WatchCard(const std::string& reader, IEventHandler& handler) {
    const std::lock_guard threadLock(threadLock_);
    const auto status = sharedContext_->GetStatus(reader);
    if (IsReaderGone(status.result)) {
        Trace("PCSCMonitor::Run() failed to get reader status. It will not be started.");
        Trace(reader);
        TraceResult(status.result);
        return nullptr;
    }
    auto watch = std::make_shared<CardWatch>(reader, status.value, handler);
    {
        const std::lock_guard lock(lock_);
        cardWatches_.push_back(watch);
    }
    try {
        Start();
    } catch (...) {
        const std::lock_guard lock(lock_);
        std::erase(cardWatches_, watch);
        throw;
    }
    return watch;
}

void ReaderMonitor::StopWatchingCard(const std::shared_ptr<CardWatch>& watch) {
    {
        const std::lock_guard lock(lock_);
        std::erase(cardWatches_, watch);
    }
    watch->SetHandler(nullptr);
    StopIfIdle();
}

void ReaderMonitor::Start() {
    const std::lock_guard lock(lock_);
    if (thread_.joinable()) return;
    auto run = std::make_shared<Run>();
    try {
        thread_ = std::thread([self = shared_from_this(), run] {
            try {
                self->RunThread(*run);
            } catch (const std::exception& error) {
                Trace(error.what());
            }
        });
    } catch (const std::system_error&) {
        throw SmartcardException("Couldn't start the thread", "SlotMonitorBase::start");
    }
    run_ = std::move(run);
}

void ReaderMonitor::StopIfIdle() {
    {
        const std::lock_guard lock(lock_);
        if (thread_.get_id() == std::this_thread::get_id()) return;
    }
    const std::lock_guard threadLock(threadLock_);
    {
        const std::lock_guard lock(lock_);
        if (watchingReaders_ || !cardWatches_.empty()) return;
    }
    Stop();
}

void ReaderMonitor::Stop() {
    std::unique_lock lock(lock_);
    if (!thread_.joinable()) return;
    run_->stopping = true;
    if (run_->context) run_->context->Cancel();
    stopSignal_.notify_all();
    std::thread thread = std::move(thread_);
    run_ = nullptr;
    lock.unlock();
    thread.get_id() == std::this_thread::get_id() ? thread.detach() : thread.join();
}

void ReaderMonitor::RunThread(Run& run) {
    do {
        if (Establish(run)) Watch(run);
        if (!IsStopping(run)) ReportLostService();
    } while (Pause(run, kRetryInterval));
}

void ReaderMonitor::Watch(Run& run) {
    platform::ReaderScene scene;
    while (!IsStopping(run)) {
        if (!Look(run, scene)) return;
        const ReaderResult result = run.context->WaitForAnyChange(scene, NextWait());
        if (IsServiceGone(result)) return;
        if (result != ReaderResult::Success && result != ReaderResult::Timeout && result != ReaderResult::Cancelled &&
            !IsReaderGone(result)) {
            Pause(run, kRetryInterval);
        }
    }
}

bool ReaderMonitor::Look(Run& run, platform::ReaderScene& scene) {
    platform::ReaderContext& context = *run.context;
    auto readers = context.ListReaders();
    if (IsServiceGone(readers.result)) return false;
    // Another failure shows again in the wait, which then pauses.
    if (!readers) return true;

    scene.readers = readers.value;
    scene.cards.clear();
    for (const std::string& reader : scene.readers) {
        auto status = context.GetStatus(reader);
        if (IsServiceGone(status.result)) return false;
        if (status) scene.cards.emplace_back(reader, std::move(status.value));
    }
    ReportReaders(std::move(readers.value));

    const auto now = steady_clock::now();
    for (const auto& watch : CardWatches()) {
        const auto seen = std::find_if(scene.cards.begin(), scene.cards.end(),
                                       [&](const auto& card) { return card.first == watch->reader; });
        const auto status = seen != scene.cards.end()
                                ? platform::ReaderAnswer<platform::ReaderStatus>{.value = seen->second}
                                : context.GetStatus(watch->reader);
        if (IsServiceGone(status.result)) return false;
        watch->Look(status, now);
    }
    return true;
}

void ReaderMonitor::ReportReaders(std::vector<std::string> readers) {
    const Lock lock(readerWatchLock_);
    if (!readerHandler_) return;
    const auto slots = subsystem_.GetSlotNames();
    const auto before = std::exchange(knownReaders_, std::move(readers));
    for (const std::string& reader : knownReaders_) {
        if (!Contains(before, reader) && !Contains(slots, reader)) {
            Deliver(readerWatchLock_, readerHandler_, SlotEvent::ReaderAdded);
        }
    }
    for (const std::string& reader : before) {
        if (!Contains(knownReaders_, reader) && Contains(slots, reader)) {
            Deliver(readerWatchLock_, readerHandler_, SlotEvent::ReaderRemoved);
        }
    }
}

void ReaderMonitor::ReportLostService() {
    ReportReaders({});
    for (const auto& watch : CardWatches()) watch->Lose();
}

milliseconds ReaderMonitor::NextWait() const {
    const auto now = steady_clock::now();
    auto next = now + kWaitLimit;
    for (const auto& watch : CardWatches())
        next = std::min(next, watch->IsLost() ? now + kRetryInterval : watch->Due());
    return std::max(milliseconds(0), std::chrono::ceil<milliseconds>(next - now));
}

std::vector<std::shared_ptr<ReaderMonitor::CardWatch>> ReaderMonitor::CardWatches() const {
    const std::lock_guard lock(lock_);
    return cardWatches_;
}

bool ReaderMonitor::Establish(Run& run) {
    auto context = platform::ReaderService::Get().EstablishContext();
    const std::lock_guard lock(lock_);
    // A stop that came first has cancelled only the old context.
    if (!context || run.stopping) return false;
    run.context = std::move(context.value);
    return true;
}

bool ReaderMonitor::IsStopping(const Run& run) const {
    const std::lock_guard lock(lock_);
    return run.stopping;
}

bool ReaderMonitor::Pause(const Run& run, milliseconds duration) {
    std::unique_lock lock(lock_);
    return !stopSignal_.wait_for(lock, duration, [&] { return run.stopping; });
}

void PCSCMonitor::start(IEventHandler& handler) {
    if (watch_) return watch_->SetHandler(&handler);
    if (!stopped_) watch_ = monitor_->WatchCard(readerName_, handler);
}

void PCSCMonitor::stop() {
    stopped_ = true;
    if (watch_) monitor_->StopWatchingCard(watch_);
}

}  // namespace tul
