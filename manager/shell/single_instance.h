#pragma once

#include <memory>
#include <string>

#include "platform/local_channel.h"

namespace manager {

class SingleInstanceRaiserCallback {
public:
    virtual ~SingleInstanceRaiserCallback() = default;

    /// Has the main window brought to the front; false if there is none. It is called on the server's thread, and must
    /// not wait for the thread that owns the raiser.
    virtual bool Raise() = 0;
};

/// Lets a user's second start of a program bring the first to the front. Other users can't reach it.
class SingleInstanceRaiser {
public:
    SingleInstanceRaiser(std::unique_ptr<SingleInstanceRaiserCallback> callback, std::string instanceName)
        : callback_(std::move(callback)), instanceName_(std::move(instanceName)) {}

    /// False if another instance has been raised, and this one is to end. Otherwise this one answers later starts until
    /// the raiser is destroyed.
    bool Raise();

private:
    const std::unique_ptr<SingleInstanceRaiserCallback> callback_;
    const std::string instanceName_;
    std::unique_ptr<platform::LocalServer> server_;
};

}  // namespace manager
