/*
 * Lists readers, reports their card status and waits for changes to either. The public calls take
 * the bay's lock and then use LookAtReaders or LookInto, which expect it to be held. Both waits
 * share the Wait template, which repeats such a look whenever the bay signals a change. A context
 * belongs to the run in which it was opened and answers NoService once the bay's run number
 * differs.
 */
#include "sim/readers/reader_bay.h"

namespace sim {
namespace {

using platform::ReaderAnswer;
using platform::ReaderResult;
using platform::ReaderStatus;
using Names = std::vector<std::string>;

class Context : public platform::ReaderContext {
public:
    explicit Context(std::shared_ptr<ReaderBay> bay) : bay_(std::move(bay)), run_(bay_->run) {}

    ReaderAnswer<Names> ListReaders() override {
        const std::lock_guard lock(bay_->mutex);
        return LookAtReaders();
    }

    ReaderAnswer<ReaderStatus> GetStatus(const std::string& reader) override {
        const std::lock_guard lock(bay_->mutex);
        return LookInto(reader);
    }

    ReaderAnswer<ReaderStatus> WaitForCardChange(const std::string& reader, const ReaderStatus& known,
                                                 std::chrono::milliseconds timeout) override {
        return Wait<ReaderStatus>(
            timeout, [&] { return LookInto(reader); },
            [&](const ReaderStatus& now) {
                // The event count catches a card that was taken out and put back between two
                // looks: cardPresent is the same again, but the count has moved on.
                return now.cardPresent != known.cardPresent || now.cardEvents != known.cardEvents;
            });
    }

    ReaderAnswer<Names> WaitForReaderChange(const Names& known, std::chrono::milliseconds timeout) override {
        // The lists are compared in order, so the same names in another order also count as a
        // change.
        return Wait<Names>(
            timeout, [&] { return LookAtReaders(); }, [&](const Names& now) { return now != known; });
    }

    // The flag is not cleared again, so a cancelled context ends later waits at once too; listing
    // readers and reading their status still work.
    void Cancel() override {
        const std::lock_guard lock(bay_->mutex);
        cancelled_ = true;
        bay_->changed.notify_all();
    }

private:
    ReaderAnswer<Names> LookAtReaders() const {
        if (run_ != bay_->run) return {ReaderResult::NoService};
        ReaderAnswer<Names> names;
        for (const auto& reader : bay_->readers) names.value.push_back(reader->name);
        return names;
    }

    ReaderAnswer<ReaderStatus> LookInto(const std::string& name) const {
        if (run_ != bay_->run) return {ReaderResult::NoService};
        const auto reader = bay_->Find(name);
        if (!reader) return {ReaderResult::UnknownReader};
        return {.value = {reader->card != nullptr, reader->cardEvents, reader->card ? reader->card->Atr() : Bytes{}}};
    }

    // Blocks until look fails, its value differs from the known one, or the time is up. The
    // condition is tested before the first sleep, so a change that happened before the call is
    // returned without waiting.
    template <class T>
    ReaderAnswer<T> Wait(std::chrono::milliseconds timeout, const auto& look, const auto& differs) {
        std::unique_lock lock(bay_->mutex);
        ReaderAnswer<T> now;
        const bool woken = bay_->changed.wait_for(lock, timeout, [&] {
            now = cancelled_ ? ReaderAnswer<T>{ReaderResult::Cancelled} : look();
            // An error such as Cancelled, NoService or UnknownReader ends the wait as well, and is
            // returned through now in place of a status.
            return !now || differs(now.value);
        });
        // On a timeout now holds the last unchanged look, which is replaced by Timeout so that the
        // caller does not take it for a change.
        return woken ? now : ReaderAnswer<T>{ReaderResult::Timeout};
    }

    const std::shared_ptr<ReaderBay> bay_;
    const size_t run_;
    bool cancelled_ = false;
};

}  // namespace

// The lock covers the constructor too, which reads the bay's run number.
ReaderAnswer<std::unique_ptr<platform::ReaderContext>> OpenContext(const std::shared_ptr<ReaderBay>& bay) {
    const std::lock_guard lock(bay->mutex);
    if (!bay->running) return {ReaderResult::NoService};
    return {.value = std::make_unique<Context>(bay)};
}

}  // namespace sim
