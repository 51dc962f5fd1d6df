#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Requests and replies between the processes of one user, by a name that is a plain file name. Nobody else gets
// through.

using LocalMessage = std::array<char, 16>;

/// Sends a request and waits for the reply. Nothing if nobody serves that name or answers.
std::optional<LocalMessage> CallLocalServer(const std::string& name, const LocalMessage& request);

/// Answers requests one after the other, on a thread of its own, until it is destroyed.
class LocalServer {
public:
    using Handler = std::function<LocalMessage(const LocalMessage& request)>;

    /// Null if another server has the name, or the channel can't be made.
    static std::unique_ptr<LocalServer> Start(const std::string& name, Handler handler);

    /// Waits for a handler that is running, so that must not be waiting for the caller.
    virtual ~LocalServer() = default;
};

/// Whether a process holds the event of that name: on Linux, a lock on the file NAME.event in RuntimeFolder().
bool NamedEventExists(const std::string& name);

}  // namespace platform
