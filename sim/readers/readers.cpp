/*
 * Plugs readers, moves cards and stops or starts the service by changing one shared ReaderBay,
 * which is also handed to the contexts and connections. A changing method builds a Change, which
 * locks the bay, finds the reader by name and wakes the waiters when it ends. OpenConnections and
 * Deadlocks only read a count, so they take a bare lock and wake nobody.
 */
#include "sim/readers/readers.h"

#include <stdexcept>

#include "sim/readers/reader_bay.h"

namespace sim {
namespace {

/// Holds the bay's lock, and wakes all who wait when it is let go.
class Change {
public:
    explicit Change(ReaderBay& bay) : bay_(bay), lock_(bay.mutex) {}
    // Runs before lock_ is destroyed, so the waiters are woken with the mutex still held and go on
    // once it is released.
    ~Change() { bay_.changed.notify_all(); }

    Reader& To(const std::string& name) const {
        const auto reader = bay_.Find(name);
        if (!reader) throw std::out_of_range("no simulated reader is named " + name);
        // The local pointer ends here, but the bay's list still owns the reader, and the lock
        // keeps that list as it is.
        return *reader;
    }

    Reader& ToNew(const std::string& name) const {
        return *bay_.readers.emplace_back(std::make_shared<Reader>(Reader{name}));
    }

private:
    ReaderBay& bay_;
    std::lock_guard<std::mutex> lock_;
};

}  // namespace

Readers::Readers() : bay_(std::make_shared<ReaderBay>()) {}

void Readers::Plug(const std::string& reader) {
    // The temporary lives to the end of the full expression, so the lock covers the whole chain of
    // calls.
    Change(*bay_).ToNew(reader);
}

PinPad& Readers::PlugWithPinPad(const std::string& reader, PinPad::Mode mode) {
    return Change(*bay_).ToNew(reader).pinPad.emplace(mode);
}

void Readers::Unplug(const std::string& reader) {
    const Change change(*bay_);
    change.To(reader).SetCard(nullptr);
    change.To(reader).plugged = false;
    // Must come last, since To looks the reader up in this list. Whoever still shares the Reader
    // sees plugged as false.
    std::erase(bay_->readers, bay_->Find(reader));
}

void Readers::Insert(const std::string& reader, std::shared_ptr<Card> card) {
    Change(*bay_).To(reader).SetCard(std::move(card));
}

void Readers::Remove(const std::string& reader) {
    Insert(reader, nullptr);
}

void Readers::ResetByAnotherHandle(const std::string& reader) {
    Change(*bay_).To(reader).ResetCard();
}

void Readers::ResetAfterReconnections(const std::string& reader, size_t count) {
    Change(*bay_).To(reader).resetsAfterReconnect = count;
}

void Readers::StopService() {
    const Change change(*bay_);
    bay_->running = false;
    // StartService leaves this count alone, which keeps an earlier run apart from the next.
    ++bay_->run;
    for (const auto& reader : bay_->readers) {
        reader->ResetCard();
        reader->EndAllTransactions();
    }
}

void Readers::StartService() {
    const Change change(*bay_);
    bay_->running = true;
}

size_t Readers::OpenConnections() const {
    const std::lock_guard lock(bay_->mutex);
    return bay_->connections;
}

size_t Readers::TransactionDepth(const std::string& reader) const {
    return Change(*bay_).To(reader).transactionDepth;
}

size_t Readers::TransactionDepthInCommand(const std::string& reader) const {
    // Takes no lock: a std::mutex must not be locked twice by one thread. An unknown name gives 0
    // here, where To would throw.
    const auto found = bay_->Find(reader);
    return found ? found->transactionDepth : 0;
}

size_t Readers::Deadlocks() const {
    const std::lock_guard lock(bay_->mutex);
    return bay_->deadlocks;
}

platform::ReaderAnswer<std::unique_ptr<platform::ReaderContext>> Readers::EstablishContext() {
    return OpenContext(bay_);
}

platform::ReaderAnswer<std::unique_ptr<platform::CardConnection>> Readers::Connect(const std::string& reader) {
    return OpenConnection(bay_, reader);
}

}  // namespace sim
