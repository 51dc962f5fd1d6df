#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/readers.h"

namespace platform {

/// The waits of a ReaderContext, over the service's own wait for a change of one reader's state. That wait also wakes
/// for changes that do not matter here, such as another program connecting, and a cancellation reaches it only once
/// it has begun; this class looks again and cancels again until the wait is over.
class WaitingReaderContext : public ReaderContext {
public:
    ReaderAnswer<ReaderStatus> GetStatus(const std::string& reader) final { return Observe(reader).status; }
    ReaderAnswer<ReaderStatus> WaitForCardChange(const std::string& reader, const ReaderStatus& known,
                                                 std::chrono::milliseconds timeout) final;
    ReaderAnswer<std::vector<std::string>> WaitForReaderChange(const std::vector<std::string>& known,
                                                               std::chrono::milliseconds timeout) final;
    void Cancel() final;

protected:
    /// What the service tells of a reader now, without waiting, and its state as the service's wait compares it.
    struct Observation {
        ReaderAnswer<ReaderStatus> status;
        uint32_t state = 0;
    };
    virtual Observation Observe(const std::string& reader) = 0;

    /// The service's wait while the reader is in `state`; an empty name waits for the list of readers to change. A
    /// wait that CancelService ended is a success.
    virtual ReaderResult WaitForService(const std::string& reader, uint32_t state,
                                        std::chrono::milliseconds timeout) = 0;
    /// Ends this context's wait, if it has reached the service.
    virtual void CancelService() = 0;

private:
    ReaderResult Wait(const std::string& reader, uint32_t state, std::chrono::steady_clock::time_point deadline);
    bool IsCancelled();

    std::mutex mutex_;
    std::condition_variable waitEnded_;
    bool waiting_ = false;
    bool cancelled_ = false;
};

}  // namespace platform
