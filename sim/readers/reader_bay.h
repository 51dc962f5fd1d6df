#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/readers.h"
#include "sim/readers/pin_pad.h"

namespace sim {

struct Reader {
    /// Replaces the card, or takes it out, and with it ends any transaction.
    void SetCard(std::shared_ptr<Card> newCard);
    void ResetCard();
    void EndAllTransactions();

    std::string name;
    bool plugged = true;
    std::optional<PinPad> pinPad{};
    std::shared_ptr<Card> card{};
    uint16_t cardEvents = 0;
    size_t resets = 0;
    /// Resets by another program still to come, each right after a connection has reconnected.
    size_t resetsAfterReconnect = 0;

    const platform::CardConnection* transactionOwner = nullptr;
    std::thread::id transactionThread{};
    size_t transactionDepth = 0;
};

/// What `Readers` shares with its contexts and connections, all guarded by `mutex`.
struct ReaderBay {
    /// Null if no such reader is plugged in.
    std::shared_ptr<Reader> Find(const std::string& name) const;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<Reader>> readers;
    bool running = true;
    /// Counts the stops of the service. A context or connection works only in the run that made it.
    size_t run = 0;
    size_t connections = 0;
    size_t deadlocks = 0;
};

platform::ReaderAnswer<std::unique_ptr<platform::ReaderContext>> OpenContext(const std::shared_ptr<ReaderBay>& bay);
platform::ReaderAnswer<std::unique_ptr<platform::CardConnection>> OpenConnection(const std::shared_ptr<ReaderBay>& bay,
                                                                                 const std::string& reader);

}  // namespace sim
