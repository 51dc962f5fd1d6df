/*
 * Provides connections to a simulated reader and shares its card among them. OpenConnection builds
 * a Connection under the bay's lock and then uses Reconnect to take the first snapshot of the
 * card's counters. Later calls take the lock, wait until no other connection holds a transaction,
 * and compare that snapshot with the reader to notice a changed or reset card. Waiting threads
 * sleep on the bay's changed condition, so code that frees a reader has to notify it.
 */
#include <algorithm>

#include "sim/readers/reader_bay.h"

namespace sim {
namespace {

using platform::CardDisposition;
using platform::CardProtocol;
using platform::ReaderAnswer;
using platform::ReaderResult;
using Lock = std::unique_lock<std::mutex>;

// Answers InsufficientBuffer without writing anything if the bytes do not fit; otherwise the value
// is the number of bytes copied.
ReaderAnswer<size_t> CopyOut(const Bytes& bytes, std::span<uint8_t> buffer) {
    if (bytes.size() > buffer.size()) return {ReaderResult::InsufficientBuffer};
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return {.value = bytes.size()};
}

class Connection : public platform::CardConnection {
public:
    /// The caller holds the bay's lock.
    Connection(std::shared_ptr<ReaderBay> bay, std::shared_ptr<Reader> reader)
        : bay_(std::move(bay)), reader_(std::move(reader)), run_(bay_->run) {
        ++bay_->connections;
    }

    // A connection destroyed in the middle of a transaction gives up every nested level, and the
    // notification lets waiting connections go on. It takes the bay's lock, so it must not run
    // while the same thread holds that lock.
    ~Connection() override {
        const Lock lock(bay_->mutex);
        --bay_->connections;
        if (reader_->transactionOwner == this) reader_->EndAllTransactions();
        bay_->changed.notify_all();
    }

    CardProtocol Protocol() const override { return protocol_; }

    // Uses AwaitTurn rather than AwaitCard, because a changed or reset card is the very state that
    // this call accepts and clears.
    ReaderResult Reconnect(CardDisposition disposition) override {
        Lock lock(bay_->mutex);
        if (const auto result = AwaitTurn(lock); result != ReaderResult::Success) return result;
        if (!reader_->card) return ReaderResult::NoSmartcard;
        if (disposition != CardDisposition::Leave) reader_->ResetCard();
        // The snapshot follows the reset requested above, so this connection does not see its own
        // reset as somebody else's.
        seenCardEvents_ = reader_->cardEvents;
        seenResets_ = reader_->resets;
        // This reset comes after the snapshot on purpose: seenResets_ is then out of date and the
        // next call that checks the card answers ResetCard. The counter limits how many reconnects
        // end that way.
        if (reader_->resetsAfterReconnect > 0) {
            --reader_->resetsAfterReconnect;
            reader_->ResetCard();
        }
        protocol_ = reader_->card->GetProtocol() == sim::Protocol::T0 ? CardProtocol::T0 : CardProtocol::T1;
        return ReaderResult::Success;
    }

    // Transactions nest: the owner passes AwaitTurn at once and only raises the depth, so two
    // begins need two ends. The thread is noted for the deadlock check in AwaitTurn.
    ReaderResult BeginTransaction() override {
        Lock lock(bay_->mutex);
        if (const auto result = AwaitCard(lock); result != ReaderResult::Success) return result;
        reader_->transactionOwner = this;
        reader_->transactionThread = std::this_thread::get_id();
        ++reader_->transactionDepth;
        return ReaderResult::Success;
    }

    ReaderResult EndTransaction(CardDisposition disposition) override {
        const Lock lock(bay_->mutex);
        if (run_ != bay_->run) return ReaderResult::NoService;
        if (reader_->transactionOwner != this) {
            // A removed or reset card is reported in preference to NotTransacted, since it tells
            // the caller more about why the transaction is gone.
            return CardState() == ReaderResult::Success ? ReaderResult::NotTransacted : CardState();
        }
        // The snapshot is renewed after the reset, so the owner can go on while other connections
        // see ResetCard.
        if (disposition != CardDisposition::Leave) {
            reader_->ResetCard();
            seenResets_ = reader_->resets;
        }
        if (--reader_->transactionDepth == 0) reader_->EndAllTransactions();
        bay_->changed.notify_all();
        return ReaderResult::Success;
    }

    ReaderAnswer<size_t> Transmit(std::span<const uint8_t> command, std::span<uint8_t> answer) override {
        Lock lock(bay_->mutex);
        if (const auto result = AwaitCard(lock); result != ReaderResult::Success) return {result};
        // The buffer size is checked only after the card has run the command, so
        // InsufficientBuffer does not mean that nothing happened on the card.
        if (const auto bytes = reader_->card->Transmit(command)) return CopyOut(*bytes, answer);
        // No answer from the card means that it has left the reader: the slot is emptied and
        // waiting threads are told.
        reader_->SetCard(nullptr);
        bay_->changed.notify_all();
        return {ReaderResult::RemovedCard};
    }

    ReaderAnswer<size_t> GetFeatures(std::span<uint8_t> answer) override {
        Lock lock(bay_->mutex);
        // The features belong to the reader, so its turn is enough and no card state is checked;
        // without a PIN pad the list is empty.
        if (const auto result = AwaitTurn(lock); result != ReaderResult::Success) return {result};
        return CopyOut(reader_->pinPad ? reader_->pinPad->Features() : Bytes{}, answer);
    }

    ReaderAnswer<size_t> Control(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> answer) override {
        Lock lock(bay_->mutex);
        if (const auto result = AwaitCard(lock); result != ReaderResult::Success) return {result};
        // The card is dereferenced without a test of its own, which relies on cardEvents changing
        // whenever the card does.
        const auto bytes = reader_->pinPad ? reader_->pinPad->Control(code, input, *reader_->card) : std::nullopt;
        return bytes ? CopyOut(*bytes, answer) : ReaderAnswer<size_t>{ReaderResult::UnsupportedFeature};
    }

private:
    /// Waits until no other connection holds a transaction.
    ReaderResult AwaitTurn(Lock& lock) {
        const auto free = [this] {
            // A new run of the bay also ends the wait; otherwise a thread could sleep on for an
            // owner from the earlier run.
            return run_ != bay_->run || !reader_->transactionOwner || reader_->transactionOwner == this;
        };
        // The thread that holds the transaction through another connection would wait here for
        // itself and never wake. The case is counted in deadlocks and refused instead.
        if (!free() && reader_->transactionThread == std::this_thread::get_id()) {
            ++bay_->deadlocks;
            return ReaderResult::SharingViolation;
        }
        bay_->changed.wait(lock, free);
        // The state is read again after the wait, since the lock was released meanwhile and the
        // bay may have restarted or the reader been unplugged.
        if (run_ != bay_->run) return ReaderResult::NoService;
        return reader_->plugged ? ReaderResult::Success : ReaderResult::ReaderUnavailable;
    }

    ReaderResult AwaitCard(Lock& lock) {
        const ReaderResult result = AwaitTurn(lock);
        return result == ReaderResult::Success ? CardState() : result;
    }

    // The card change is tested first, because resets say nothing useful once a different card, or
    // none, is in the reader.
    ReaderResult CardState() const {
        if (seenCardEvents_ != reader_->cardEvents) return ReaderResult::RemovedCard;
        return seenResets_ != reader_->resets ? ReaderResult::ResetCard : ReaderResult::Success;
    }

    const std::shared_ptr<ReaderBay> bay_;
    const std::shared_ptr<Reader> reader_;
    const size_t run_;
    CardProtocol protocol_ = CardProtocol::Undefined;
    uint16_t seenCardEvents_ = 0;
    size_t seenResets_ = 0;
};

}  // namespace

ReaderAnswer<std::unique_ptr<platform::CardConnection>> OpenConnection(const std::shared_ptr<ReaderBay>& bay,
                                                                       const std::string& reader) {
    Lock lock(bay->mutex);
    if (!bay->running) return {ReaderResult::NoService};
    auto found = bay->Find(reader);
    if (!found) return {ReaderResult::UnknownReader};
    auto connection = std::make_unique<Connection>(bay, std::move(found));
    // Reconnect takes the same mutex, which is not recursive, so the lock has to go first. If
    // Reconnect fails, the connection is destroyed on return and its destructor needs the lock
    // too.
    lock.unlock();

    const ReaderResult result = connection->Reconnect(CardDisposition::Leave);
    if (result != ReaderResult::Success) return {result};
    return {.value = std::move(connection)};
}

}  // namespace sim
