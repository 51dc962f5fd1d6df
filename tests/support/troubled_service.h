#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/readers.h"
#include "sim/core/card.h"
#include "tests/support/simulated_reader.h"

namespace test {

/// The simulated reader, with answers of the service that a card does not give: results for the next transmits and
/// connects, and a protocol that the next connect or reconnect negotiates. While it lives, the process sees it in place
/// of the service that it wraps.
class TroubledService : public platform::ReaderService {
public:
    explicit TroubledService(platform::ReaderService& service) : service_(service) {}

    /// How many transmits pass before those that get `transmits`.
    size_t passing = 0;
    std::deque<platform::ReaderResult> transmits;
    std::deque<platform::ReaderResult> connects;
    std::optional<platform::CardProtocol> protocol;
    /// Results for the next control calls (a PIN pad's).
    std::deque<platform::ReaderResult> controls;
    /// Where set, a control call that answers with a status word or more hands back only this many bytes of it: a
    /// driver that cuts a PIN pad's answer short.
    std::optional<size_t> cutControlAnswers;
    /// The commands whose transmit got one of `transmits`.
    std::vector<std::string> refused;

    platform::ReaderAnswer<std::unique_ptr<platform::ReaderContext>> EstablishContext() override;
    platform::ReaderAnswer<std::unique_ptr<platform::CardConnection>> Connect(const std::string& reader) override;

private:
    class Connection;

    static platform::ReaderResult Next(std::deque<platform::ReaderResult>& results);

    platform::ReaderService& service_;
    platform::Replacement<platform::ReaderService> installed_{*this};
};

/// How a reader driver on Windows fails a command: with an error of the system, whose code is as small as a card's
/// status word.
struct DriverFailure {
    const char* name;
    /// The results of the command's transmits: a lost connection is reconnected and sent once more.
    std::deque<platform::ReaderResult> transmits;
};

inline std::array<DriverFailure, 2> DriverFailures() {
    constexpr platform::ReaderResult kLacksFunction{1}, kLostConnection{1783};
    return {{{"driver lacks the function", {kLacksFunction}},
             {"driver lost the connection", {kLostConnection, kLostConnection}}}};
}

/// Runs `read` with each of the first `commands` commands to `card`, which is in `reader`, failing in each way in turn:
/// the card fails it (`Failures`), or the reader's driver does (`DriverFailures`); the commands after it meet what that
/// failure leaves. Before each run the card is put into the reader anew; it ends at the test's first failure.
void FailEachCommand(SimulatedReader& reader, sim::Card& card, size_t commands, const std::function<void()>& read);

}  // namespace test
