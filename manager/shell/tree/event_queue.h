#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "lib/cards/readers/event_handler.h"

namespace manager {

/// Carries the events of the library's monitor threads to the GUI thread. They name their reader, so one that outlives
/// the reader's node is harmless.
class EventQueue {
public:
    struct Event {
        tul::SlotEvent what;
        std::string reader;  ///< Empty for an event about the list of readers.
    };

    /// `wake` is called after each event, on the thread that posted it.
    explicit EventQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

    void Post(Event event) {
        {
            const std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        wake_();
    }

    bool IsEmpty() {
        const std::lock_guard lock(mutex_);
        return events_.empty();
    }

    /// The oldest event, if there is one.
    std::optional<Event> Take() {
        const std::lock_guard lock(mutex_);
        if (events_.empty()) return std::nullopt;
        Event event = std::move(events_.front());
        events_.pop_front();
        return event;
    }

private:
    const std::function<void()> wake_;
    std::mutex mutex_;
    std::deque<Event> events_;
};

}  // namespace manager
