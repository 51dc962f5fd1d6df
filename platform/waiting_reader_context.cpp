#include "platform/waiting_reader_context.h"

#include <algorithm>

namespace platform {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using Names = std::vector<std::string>;

/// The service may compare the list of readers with that at the start of its wait, and so miss a reader that comes
/// just before. Looking again this often bounds the delay.
constexpr milliseconds kReaderListRecheck = 2s;

ReaderAnswer<ReaderStatus> WaitingReaderContext::WaitForCardChange(const std::string& reader, const ReaderStatus& known,
                                                                   milliseconds timeout) {
    const auto deadline = steady_clock::now() + timeout;
    while (!IsCancelled()) {
        Observation now = Observe(reader);
        if (!now.status || now.status.value.cardPresent != known.cardPresent ||
            now.status.value.cardEvents != known.cardEvents) {
            return now.status;
        }
        if (const ReaderResult result = Wait(reader, now.state, deadline); result != ReaderResult::Success) {
            return {result};
        }
    }
    return {ReaderResult::Cancelled};
}

ReaderAnswer<Names> WaitingReaderContext::WaitForReaderChange(const Names& known, milliseconds timeout) {
    const auto deadline = steady_clock::now() + timeout;
    while (!IsCancelled()) {
        auto now = ListReaders();
        if (!now || now.value != known) return now;
        if (steady_clock::now() >= deadline) return {ReaderResult::Timeout};

        const ReaderResult result = Wait("", 0, std::min(deadline, steady_clock::now() + kReaderListRecheck));
        if (result != ReaderResult::Success && result != ReaderResult::Timeout) return {result};
    }
    return {ReaderResult::Cancelled};
}

void WaitingReaderContext::Cancel() {
    std::unique_lock lock(mutex_);
    cancelled_ = true;
    while (waiting_) {
        CancelService();
        waitEnded_.wait_for(lock, 5ms);
    }
}

ReaderResult WaitingReaderContext::Wait(const std::string& reader, uint32_t state, steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now());
    if (left <= 0ms) return ReaderResult::Timeout;

    std::unique_lock lock(mutex_);
    if (cancelled_) return ReaderResult::Cancelled;
    waiting_ = true;
    lock.unlock();
    const ReaderResult result = WaitForService(reader, state, left);
    lock.lock();
    waiting_ = false;
    waitEnded_.notify_all();
    return cancelled_ ? ReaderResult::Cancelled : result;
}

bool WaitingReaderContext::IsCancelled() {
    const std::lock_guard lock(mutex_);
    return cancelled_;
}

}  // namespace platform
