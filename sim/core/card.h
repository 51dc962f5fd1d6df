#pragma once

#include <limits>
#include <mutex>
#include <string>

#include "sim/core/apdu.h"
#include "sim/core/archive.h"
#include "sim/core/fault.h"
#include "sim/core/pin.h"

namespace sim {

enum class Protocol { T0, T1 };

/// How a card shows itself to a reader.
struct Contacts {
    Bytes historicalBytes{};
    Protocol protocol = Protocol::T1;
    bool extendedLength = false;

    void Persist(Archive& archive) { archive(historicalBytes, protocol, extendedLength); }
};

/// A card as a reader sees it: the ATR, the habits of its protocol, faults on demand and a record of commands. What
/// the commands mean is up to the derived class. Not thread-safe.
///
/// Under T=0 data that answers a command with data waits behind 61xx for GET RESPONSE, and any other command gets 6Cxx
/// until its Le is exact. Under T=1 data comes at once, also without Le.
class Card {
public:
    static constexpr size_t kForever = std::numeric_limits<size_t>::max();

    explicit Card(Contacts contacts);
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;
    virtual ~Card() = default;

    /// The answer to the last reset. A reader's watcher may ask for it while the test that holds the card restores it.
    Bytes Atr() const {
        const std::lock_guard lock(atrMutex_);
        return atr_;
    }
    Protocol GetProtocol() const { return contacts_.protocol; }
    const Bytes& HistoricalBytes() const { return contacts_.historicalBytes; }
    /// They show in the ATR from the next reset on.
    void SetHistoricalBytes(Bytes bytes);

    /// Ends logins, selections and secure channels.
    void Reset();
    /// What the card would let this session do without another PIN: every PIN and key that has been presented and
    /// still counts, for a test to see whether a step left a login behind.
    virtual Logins HeldLogins() const = 0;
    /// The answer with its status word, or nothing if a fault has pulled the card.
    std::optional<Bytes> Transmit(ByteView apdu);

    /// The fault strikes once, after `commandsBefore` more commands have passed.
    void InjectAfter(size_t commandsBefore, Fault fault);
    /// The fault strikes the next `times` commands that begin with these hexadecimal digits; "" is any command.
    void InjectOn(std::string_view prefix, Fault fault, size_t times = 1);
    void ClearFaults() { injections_.clear(); }

    /// Every command since the last `ForgetCommands`, in lower-case hexadecimal.
    const std::vector<std::string>& Commands() const { return commands_; }
    /// How many of them begin with these hexadecimal digits.
    size_t CountCommands(std::string_view prefix = "") const;
    void ForgetCommands() { commands_.clear(); }

    /// All that the card keeps without power.
    Bytes Snapshot();
    /// Takes over a snapshot of a card of the same class, and resets.
    void Restore(const Bytes& snapshot);

protected:
    /// How the card reads the bytes of a command. A card that takes a form outside ISO 7816-4 overrides it.
    virtual Command Parse(ByteView apdu) const { return Command::Parse(apdu); }
    /// May throw `Refusal`.
    virtual Answer Process(const Command& command) = 0;
    virtual void EndSession() = 0;
    virtual void Persist(Archive& archive) = 0;

private:
    struct Injection {
        std::string prefix;
        size_t commandsBefore;
        size_t times;
        Fault fault;
    };

    /// An answer that was announced with 61xx or 6Cxx, and the header of the command that fetches it.
    struct Waiting {
        Bytes header;
        Answer answer;
    };

    Fault TakeFault(const std::string& command);
    Answer Exchange(ByteView apdu);
    Answer Deliver(const Command& command, Answer answer);
    Answer DeliverPart(Answer answer, size_t count);

    Contacts contacts_;
    mutable std::mutex atrMutex_;
    Bytes atr_;
    std::optional<Waiting> waiting_;
    std::vector<Injection> injections_;
    std::vector<std::string> commands_;
};

}  // namespace sim
