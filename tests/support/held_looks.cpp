/*
 * Puts a gate in front of the wait for a card change, so that a test decides when a monitor looks.
 * Each context handed out wraps one of the held service and shares the gate, whose mutex and
 * condition variable serve both directions: monitors announce their arrival, and the test grants
 * looks. Statuses pass through Shown on their way out, which alters the event count as the chosen
 * mode demands, and a wait translates that count back before it reaches the held service.
 */
#include "tests/support/held_looks.h"

#include <gtest/gtest.h>

#include "tests/support/waiting.h"

namespace test {

using platform::ReaderAnswer;
using platform::ReaderResult;
using platform::ReaderStatus;

class HeldLooks::Context : public platform::ReaderContext {
public:
    Context(std::shared_ptr<Gate> gate, std::unique_ptr<platform::ReaderContext> inner)
        : gate_(std::move(gate)), inner_(std::move(inner)) {}

    ReaderAnswer<std::vector<std::string>> ListReaders() override { return inner_->ListReaders(); }
    ReaderAnswer<ReaderStatus> GetStatus(const std::string& reader) override {
        return Shown(inner_->GetStatus(reader));
    }

    ReaderAnswer<ReaderStatus> WaitForCardChange(const std::string& reader, const ReaderStatus& known,
                                                 std::chrono::milliseconds timeout) override {
        {
            std::unique_lock lock(gate_->mutex);
            ++gate_->arrivals;
            gate_->changed.notify_all();
            // Time spent here does not count against the timeout, which the inner wait gets in
            // full. A look granted before the monitor arrives is kept in looksLet and lets it
            // straight through.
            gate_->changed.wait(lock, [&] { return cancelled_ || gate_->open || gate_->looksLet > 0; });
            if (cancelled_) return {ReaderResult::Cancelled};
            // Taken under the same lock as the check, so one granted look lets exactly one waiter
            // pass.
            if (!gate_->open) --gate_->looksLet;
        }
        // Without a count the service would not know what the monitor has seen; the look itself is what the gate holds.
        if (gate_->count == Count::Frozen) return GetStatus(reader);
        ReaderStatus held = known;
        // The held service must be given its own count, or it would take the shifted one for a
        // change. With an offset of 65532, a known count of 65535 goes back to 3.
        held.cardEvents = static_cast<uint16_t>(known.cardEvents - Offset());
        return Shown(inner_->WaitForCardChange(reader, held, timeout));
    }

    ReaderAnswer<std::vector<std::string>> WaitForReaderChange(const std::vector<std::string>& known,
                                                               std::chrono::milliseconds timeout) override {
        return inner_->WaitForReaderChange(known, timeout);
    }

    void Cancel() override {
        {
            const std::lock_guard lock(gate_->mutex);
            cancelled_ = true;
            gate_->changed.notify_all();
        }
        // The monitor may be at the gate or already in the inner wait, so both are woken. The flag
        // is not reset: later waits on this context return Cancelled too.
        inner_->Cancel();
    }

private:
    uint16_t Offset() {
        const std::lock_guard lock(gate_->mutex);
        return gate_->offset.value_or(0);
    }

    // Takes the gate's mutex itself, so it must not be called with that mutex held.
    ReaderAnswer<ReaderStatus> Shown(ReaderAnswer<ReaderStatus> status) {
        if (!status || gate_->count == Count::AsItIs) return status;
        const std::lock_guard lock(gate_->mutex);
        // Fixed by the first status seen, and then shared by all contexts. If that count is 3, the
        // offset is 65532 and 65535 is shown; the next count, 4, gives 65536, which the cast wraps
        // to 0.
        if (!gate_->offset) gate_->offset = static_cast<uint16_t>(0xFFFF - status.value.cardEvents);
        status.value.cardEvents =
            gate_->count == Count::Frozen ? 0 : static_cast<uint16_t>(status.value.cardEvents + *gate_->offset);
        return status;
    }

    const std::shared_ptr<Gate> gate_;
    const std::unique_ptr<platform::ReaderContext> inner_;
    bool cancelled_ = false;  ///< Guarded by the gate's mutex.
};

// The held service is fetched before the member installed_ puts this object in its place; the
// other way round, calls would be forwarded to this object itself.
HeldLooks::HeldLooks(Count count) : held_(platform::ReaderService::Get()) {
    gate_->count = count;
}

HeldLooks::~HeldLooks() {
    const std::lock_guard lock(gate_->mutex);
    gate_->open = true;
    gate_->changed.notify_all();
}

void HeldLooks::AwaitMonitor(size_t arrivals) {
    std::unique_lock lock(gate_->mutex);
    EXPECT_TRUE(gate_->changed.wait_for(lock, kWaitLimit, [&] { return gate_->arrivals >= arrivals; }))
        << "no monitor has come to look " << arrivals << " times";
}

void HeldLooks::LetLook() {
    const std::lock_guard lock(gate_->mutex);
    ++gate_->looksLet;
    gate_->changed.notify_all();
}

ReaderAnswer<std::unique_ptr<platform::ReaderContext>> HeldLooks::EstablishContext() {
    auto inner = held_.EstablishContext();
    if (!inner) return {inner.result};
    return {.value = std::make_unique<Context>(gate_, std::move(inner.value))};
}

// Connections bypass the gate, so card traffic goes on while monitors are held.
ReaderAnswer<std::unique_ptr<platform::CardConnection>> HeldLooks::Connect(const std::string& reader) {
    return held_.Connect(reader);
}

}  // namespace test
