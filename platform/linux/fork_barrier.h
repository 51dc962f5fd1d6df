#pragma once

#include <functional>
#include <list>

namespace platform {

/// Makes fork wait until the end of the scope. It is for calls into a library whose process-wide locks the child would
/// otherwise find held by a thread that it does not have. Scopes must not nest.
class ForkBarrier {
public:
    /// `interrupt` ends a call that waits. The thread that forks calls it again and again until the scope ends.
    explicit ForkBarrier(std::function<void()> interrupt = nullptr);
    ~ForkBarrier();
    ForkBarrier(const ForkBarrier&) = delete;
    ForkBarrier& operator=(const ForkBarrier&) = delete;

private:
    std::list<std::function<void()>>::iterator entry_;
};

}  // namespace platform
