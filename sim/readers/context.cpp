#include "sim/readers/reader_bay.h"

#include <algorithm>

namespace sim {
namespace {

using platform::ReaderAnswer;
using platform::ReaderResult;
using platform::ReaderStatus;
using Names = std::vector<std::string>;

class Context : public platform::ReaderContext {
public:
    /// The caller holds the bay's lock.
    explicit Context(std::shared_ptr<ReaderBay> bay) : bay_(std::move(bay)), run_(bay_->run) { ++bay_->contexts; }

    ~Context() override {
        const std::lock_guard lock(bay_->mutex);
        --bay_->contexts;
    }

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
                return now.cardPresent != known.cardPresent || now.cardEvents != known.cardEvents;
            });
    }

    ReaderAnswer<Names> WaitForReaderChange(const Names& known, std::chrono::milliseconds timeout) override {
        return Wait<Names>(
            timeout, [&] { return LookAtReaders(); }, [&](const Names& now) { return now != known; });
    }

    ReaderResult WaitForAnyChange(const platform::ReaderScene& known, std::chrono::milliseconds timeout) override {
        struct Changed {};
        const auto answer = Wait<Changed>(
            timeout,
            [&]() -> ReaderAnswer<Changed> {
                const auto readers = LookAtReaders();
                if (!readers) return {readers.result};
                for (const auto& [reader, card] : known.cards) {
                    const auto now = LookInto(reader);
                    if (!now) return {now.result};
                }
                return {};
            },
            [&](const Changed&) { return LookAtReaders().value != known.readers || AnyCardDiffers(known); });
        return answer.result;
    }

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

    bool AnyCardDiffers(const platform::ReaderScene& known) const {
        return std::ranges::any_of(known.cards, [&](const auto& card) {
            const auto now = LookInto(card.first);
            return now.value.cardPresent != card.second.cardPresent || now.value.cardEvents != card.second.cardEvents;
        });
    }

    template <class T>
    ReaderAnswer<T> Wait(std::chrono::milliseconds timeout, const auto& look, const auto& differs) {
        std::unique_lock lock(bay_->mutex);
        ReaderAnswer<T> now;
        const bool woken = bay_->changed.wait_for(lock, timeout, [&] {
            now = cancelled_ ? ReaderAnswer<T>{ReaderResult::Cancelled} : look();
            return !now || differs(now.value);
        });
        return woken ? now : ReaderAnswer<T>{ReaderResult::Timeout};
    }

    const std::shared_ptr<ReaderBay> bay_;
    const size_t run_;
    bool cancelled_ = false;
};

}  // namespace

ReaderAnswer<std::unique_ptr<platform::ReaderContext>> OpenContext(const std::shared_ptr<ReaderBay>& bay) {
    const std::lock_guard lock(bay->mutex);
    if (!bay->running) return {ReaderResult::NoService};
    return {.value = std::make_unique<Context>(bay)};
}

}  // namespace sim
