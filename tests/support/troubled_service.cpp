/*
 * Puts scripted failures between the process and a wrapped reader service. `Connect` wraps each
 * connection it gets in a Connection, which takes results from the queues of the TroubledService
 * on every call and forwards to the real card when none is due. The queues and the `passing` count
 * belong to the service, so they run on across reconnects and new connections, and the service
 * must outlive its connections. `FailEachCommand` uses this, along with faults of the card itself,
 * to fail one command position after another.
 */
#include "tests/support/troubled_service.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "lib/core/conversions.h"
#include "tests/support/card_faults.h"
#include "tests/support/forwarding_connection.h"

namespace test {

using platform::CardDisposition;
using platform::CardProtocol;
using platform::ReaderResult;

class TroubledService::Connection : public ForwardingConnection {
public:
    Connection(TroubledService& service, std::unique_ptr<platform::CardConnection> card)
        : ForwardingConnection(std::move(card)),
          service_(service),
          protocol_(service.protocol.value_or(inner_->Protocol())) {}

    CardProtocol Protocol() const override { return protocol_; }
    ReaderResult Reconnect(CardDisposition disposition) override {
        const auto result = inner_->Reconnect(disposition);
        // The protocol is settled at connect and here only, so a change to `service.protocol` in
        // between does not show in an open connection.
        protocol_ = service_.protocol.value_or(inner_->Protocol());
        return result;
    }
    platform::ReaderAnswer<size_t> Transmit(std::span<const uint8_t> command, std::span<uint8_t> answer) override {
        // The queue is untouched while commands still pass. With `passing` 2 and one queued error,
        // the first two commands reach the card, the third gets the error without reaching it, and
        // the fourth goes through.
        if (service_.passing > 0) {
            --service_.passing;
        } else if (const auto result = Next(service_.transmits); result != ReaderResult::Success) {
            service_.refused.push_back(tul::blob2hex(command));
            return {result, 0};
        }
        return inner_->Transmit(command, answer);
    }
    platform::ReaderAnswer<size_t> Control(uint32_t code, std::span<const uint8_t> input,
                                           std::span<uint8_t> answer) override {
        const auto result = Next(service_.controls);
        if (result != ReaderResult::Success) return {result, 0};
        platform::ReaderAnswer<size_t> given = inner_->Control(code, input, answer);
        constexpr size_t kStatusWord = 2;
        if (given && given.value >= kStatusWord && service_.cutControlAnswers) {
            // Only the reported length shrinks, never grows: an answer of 5 bytes with a cut of 1
            // is given as 1, with a cut of 9 as 5.
            given.value = std::min(given.value, *service_.cutControlAnswers);
        }
        return given;
    }

private:
    TroubledService& service_;
    CardProtocol protocol_;
};

platform::ReaderAnswer<std::unique_ptr<platform::ReaderContext>> TroubledService::EstablishContext() {
    return service_.EstablishContext();
}

platform::ReaderAnswer<std::unique_ptr<platform::CardConnection>> TroubledService::Connect(const std::string& reader) {
    // A refused connect does not reach the wrapped service.
    if (const auto result = Next(connects); result != ReaderResult::Success) return {result, nullptr};
    auto connection = service_.Connect(reader);
    if (connection) connection.value = std::make_unique<Connection>(*this, std::move(connection.value));
    return connection;
}

ReaderResult TroubledService::Next(std::deque<ReaderResult>& results) {
    // An empty queue means no trouble. A queued Success also lets its call through, which places a
    // later error behind it.
    if (results.empty()) return ReaderResult::Success;
    const auto result = results.front();
    results.pop_front();
    return result;
}

void FailEachCommand(SimulatedReader& reader, sim::Card& card, size_t commands, const std::function<void()>& read) {
    TroubledService service(reader);
    const auto sweep = [&](const std::string& name, const std::function<void(size_t)>& fail) {
        // A failure the test met before this call also stops the loop, so no run starts then.
        for (size_t command = 0; command < commands && !testing::Test::HasFailure(); ++command) {
            SCOPED_TRACE(name + " at command " + std::to_string(command) + " of " + std::to_string(commands));
            reader.Reinsert();
            fail(command);
            read();
            // `read` may send fewer commands than `command`, and the failure is then still
            // pending. Without this reset it would strike in the next run.
            card.ClearFaults();
            service.passing = 0;
            service.transmits.clear();
        }
    };
    for (const Failure& failure : Failures()) {
        sweep(failure.name, [&](size_t command) { card.InjectAfter(command, failure.Fault()); });
    }
    for (const DriverFailure& failure : DriverFailures()) {
        sweep(failure.name, [&](size_t command) {
            service.passing = command;
            // `passing` is 0 once the failure starts, so both results of a lost connection hit
            // consecutive transmits: the command and its repetition.
            service.transmits = failure.transmits;
        });
    }
}

}  // namespace test
