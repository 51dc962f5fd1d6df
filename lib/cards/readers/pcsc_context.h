#pragma once

#include <memory>

#include "lib/core/critical_section.h"
#include "platform/readers.h"

namespace tul {

/// Whether a result means that the reader service has stopped, and with it every context and connection.
constexpr bool IsServiceGone(platform::ReaderResult result) {
    return result == platform::ReaderResult::NoService || result == platform::ReaderResult::ServiceStopped;
}

/// The context that a subsystem and its slots share for questions that do not wait. It renews itself when the service
/// has been restarted. Any thread may use it.
class PCSCContext {
public:
    /// Drops the context and establishes another. False if the service is not running.
    bool Renew();

    platform::ReaderAnswer<std::vector<std::string>> ListReaders();
    platform::ReaderAnswer<platform::ReaderStatus> GetStatus(const std::string& reader);

private:
    template <class Question>
    auto Ask(const Question& question);

    CriticalSection lock_;
    std::unique_ptr<platform::ReaderContext> context_;
};

}  // namespace tul
