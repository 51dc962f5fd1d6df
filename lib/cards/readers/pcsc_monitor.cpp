#include "lib/cards/readers/pcsc_monitor.h"

#include "lib/cards/readers/pcsc_context.h"
#include "lib/cards/readers/pcsc_system.h"
#include "lib/cards/readers/trace.h"

namespace tul {
namespace {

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

}  // namespace

bool WaitingMonitor::Establish() {
    auto context = platform::ReaderService::Get().EstablishContext();
    const std::lock_guard lock(contextLock_);
    // A stop that came first has cancelled only the old context.
    if (!context || IsStopping()) return false;
    context_ = std::move(context.value);
    return true;
}

void WaitingMonitor::wake() {
    const std::lock_guard lock(contextLock_);
    if (context_) context_->Cancel();
}

platform::ReaderAnswer<platform::ReaderStatus> PCSCMonitor::Look() {
    if (!Establish()) return {ReaderResult::NoService};
    return Context().GetStatus(readerName_);
}

bool PCSCMonitor::Prepare() {
    const auto status = Look();
    if (IsReaderGone(status.result)) {
        Trace("PCSCMonitor::Run() failed to get reader status. It will not be started.");
        Trace(readerName_);
        TraceResult(status.result);
        return false;
    }
    known_ = status.value;
    return true;
}

void PCSCMonitor::Run() {
    while (!IsStopping()) {
        auto status = Context().WaitForCardChange(readerName_, known_, kWaitLimit);
        if (status) {
            ReportChange(std::move(status.value));
        } else if (status.result == ReaderResult::Timeout) {
            Deliver(SlotEvent::Timeout);
        } else if (IsReaderGone(status.result)) {
            Deliver(SlotEvent::ReaderRemoved);
            AwaitReader();
        } else {
            Pause(kRetryInterval);
        }
    }
}

// A receiver that acts on events later may find the reader back, and keep a slot that nobody would watch.
void PCSCMonitor::AwaitReader() {
    while (Pause(kRetryInterval)) {
        if (auto status = Look()) return ReportChange(std::move(status.value));
    }
}

void PCSCMonitor::ReportChange(platform::ReaderStatus status) {
    const platform::ReaderStatus before = std::exchange(known_, std::move(status));
    const bool moved = before.cardPresent != known_.cardPresent;
    // The count moves once at each insertion and each removal. Beyond what the two looks show, a card was put in and
    // taken out between them, and whatever was opened on it meanwhile is gone. A card that is still there may be
    // another one, or have lost its power with a reader that went.
    const auto changes = static_cast<uint16_t>(known_.cardEvents - before.cardEvents);
    const bool cameAndWent = changes > (moved ? 1 : 0) || (before.cardPresent && known_.cardPresent);
    bool present = before.cardPresent;
    const auto change = [&] {
        present = !present;
        Deliver(present ? SlotEvent::CardInserted : SlotEvent::CardRemoved);
    };
    if (cameAndWent) {
        change();
        change();
    }
    if (moved) change();
}

bool USBMonitor::Prepare() {
    known_ = subsystem_.GetSlotNames();
    return true;
}

void USBMonitor::Run() {
    do {
        if (Establish()) WatchReaders();
        ReportChanges({});
    } while (Pause(kRetryInterval));
}

// Returns when the service or the monitor stops.
void USBMonitor::WatchReaders() {
    while (!IsStopping()) {
        auto readers = Context().WaitForReaderChange(known_, kWaitLimit);
        if (IsServiceGone(readers.result)) return;
        if (readers) {
            ReportChanges(std::move(readers.value));
        } else if (readers.result != ReaderResult::Timeout) {
            Pause(kRetryInterval);
        }
    }
}

void USBMonitor::ReportChanges(std::vector<std::string> readers) {
    if (IsStopping()) return;
    const auto slots = subsystem_.GetSlotNames();
    const auto before = std::exchange(known_, std::move(readers));
    for (const std::string& reader : known_) {
        if (!Contains(before, reader) && !Contains(slots, reader)) Deliver(SlotEvent::ReaderAdded);
    }
    for (const std::string& reader : before) {
        if (!Contains(known_, reader) && Contains(slots, reader)) Deliver(SlotEvent::ReaderRemoved);
    }
}

}  // namespace tul
