#pragma once

#include <string>

#include "platform/local_channel.h"

namespace manager {

/// A name that another process holds for as long as it is busy with the task that the name stands for.
class NamedEvent {
public:
    explicit NamedEvent(std::string name) : name_(std::move(name)) {}

    /// Whether a process holds the name now.
    bool Open() const { return platform::NamedEventExists(name_); }

private:
    std::string name_;
};

}  // namespace manager
