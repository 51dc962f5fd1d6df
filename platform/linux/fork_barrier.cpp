/*
 * Holds fork back while barriers are open, and new barriers while a fork is under way. Both sides
 * meet in one registry, whose mutex guards the list of open barriers and the count of forks.
 */
#include "platform/linux/fork_barrier.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>

namespace platform {
namespace {

constexpr std::chrono::milliseconds kInterruptInterval{2};

struct Barriers {
    std::mutex mutex;
    std::condition_variable changed;
    std::list<std::function<void()>> open;
    int forks = 0;
};

Barriers& All();

void BeforeFork() {
    Barriers& all = All();
    std::unique_lock lock(all.mutex);
    // Counted before the wait, so that no new barrier opens and the list can only shrink.
    ++all.forks;
    while (!all.open.empty()) {
        for (const auto& interrupt : all.open) {
            if (interrupt) interrupt();
        }
        // Waiting releases the mutex, which a barrier needs to leave the list. The timeout repeats
        // the interrupts, as one that came before its call began to wait may have had no effect.
        all.changed.wait_for(lock, kInterruptInterval);
    }
}

void AfterForkInParent() {
    Barriers& all = All();
    const std::lock_guard lock(all.mutex);
    --all.forks;
    all.changed.notify_all();
}

// Not destroyed first: the parent's threads may have held the mutex or waited for the signal.
void AfterForkInChild() {
    new (&All()) Barriers;
}

Barriers& All() {
    static Barriers& all = *new Barriers;
    [[maybe_unused]] static const int registered = pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
    return all;
}

}  // namespace

ForkBarrier::ForkBarrier(std::function<void()> interrupt) {
    Barriers& all = All();
    std::unique_lock lock(all.mutex);
    all.changed.wait(lock, [&] { return all.forks == 0; });
    entry_ = all.open.insert(all.open.end(), std::move(interrupt));
}

ForkBarrier::~ForkBarrier() {
    Barriers& all = All();
    const std::lock_guard lock(all.mutex);
    all.open.erase(entry_);
    if (all.forks > 0) all.changed.notify_all();
}

}  // namespace platform
