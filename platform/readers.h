#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/service.h"

namespace platform {

/// A PC/SC result code. It is 32 bits wide on every platform and may hold codes that have no name here.
enum class ReaderResult : uint32_t {
    Success = 0,
    Cancelled = 0x80100002,
    InvalidHandle = 0x80100003,
    InvalidParameter = 0x80100004,
    InsufficientBuffer = 0x80100008,
    UnknownReader = 0x80100009,
    Timeout = 0x8010000A,
    SharingViolation = 0x8010000B,
    NoSmartcard = 0x8010000C,
    SystemCancelled = 0x80100012,
    CommunicationError = 0x80100013,
    NotTransacted = 0x80100016,
    ReaderUnavailable = 0x80100017,
    ReaderUnsupported = 0x8010001A,
    NoService = 0x8010001D,
    ServiceStopped = 0x8010001E,
    UnsupportedFeature = 0x8010001F,
    NoReadersAvailable = 0x8010002E,
    ResetCard = 0x80100068,
    RemovedCard = 0x80100069,
};

/// The result of a reader call and, on success, what the call gave.
template <class T>
struct ReaderAnswer {
    ReaderResult result = ReaderResult::Success;
    T value{};

    explicit operator bool() const { return result == ReaderResult::Success; }
};

enum class CardProtocol : uint32_t { Undefined = 0, T0 = 1, T1 = 2 };

/// What happens to the card when a connection is renewed or a transaction ends.
enum class CardDisposition : uint32_t { Leave = 0, Reset = 1, Unpower = 2 };

/// What is in a reader at one moment.
struct ReaderStatus {
    bool cardPresent = false;
    /// Counts insertions and removals, so a card that was swapped between two looks is told from one that stayed.
    uint16_t cardEvents = 0;
    /// Empty without a card.
    std::vector<uint8_t> atr;
};

/// A shared connection to the card in one reader, under T=0 or T=1. Destruction disconnects and leaves the card as it
/// is. One thread at a time may use it.
///
/// Calls give `ResetCard` after another connection has reset the card and `RemovedCard` after it was pulled, until
/// `Reconnect` succeeds. Once the service has stopped they give `NoService` for good: connect anew.
class CardConnection {
public:
    virtual ~CardConnection() = default;

    /// The protocol that the last connect or reconnect negotiated.
    virtual CardProtocol Protocol() const = 0;

    /// Renews the connection. Its open transactions stay open.
    virtual ReaderResult Reconnect(CardDisposition disposition) = 0;

    /// Transactions nest. While one is open every other connection to the card waits without limit, those of the same
    /// thread included: never connect to a card inside a transaction on it.
    virtual ReaderResult BeginTransaction() = 0;
    virtual ReaderResult EndTransaction(CardDisposition disposition) = 0;

    /// Sends one command and gives the number of bytes put into `answer`, status word included. An answer that does
    /// not fit gives `InsufficientBuffer`.
    virtual ReaderAnswer<size_t> Transmit(std::span<const uint8_t> command, std::span<uint8_t> answer) = 0;

    /// Asks for the reader's PC/SC part 10 feature list, with the control code that this platform uses for that.
    virtual ReaderAnswer<size_t> GetFeatures(std::span<uint8_t> answer) = 0;

    /// Calls the reader's driver with a control code from its feature list.
    virtual ReaderAnswer<size_t> Control(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> answer) = 0;
};

/// A session with the reader service. A call holds the context for as long as it takes, so each thread that waits
/// needs a context of its own. Once the service has stopped, calls give `NoService` for good: establish a new context.
class ReaderContext {
public:
    virtual ~ReaderContext() = default;

    /// Having no reader is a success with an empty list.
    virtual ReaderAnswer<std::vector<std::string>> ListReaders() = 0;

    /// Does not wait. A reader that is not attached gives `UnknownReader`.
    virtual ReaderAnswer<ReaderStatus> GetStatus(const std::string& reader) = 0;

    /// Waits until `cardPresent` or `cardEvents` differs from `known`, which may be so at once. Otherwise the result is
    /// `Timeout`, `Cancelled`, `UnknownReader` when the reader goes, or `NoService`.
    virtual ReaderAnswer<ReaderStatus> WaitForCardChange(const std::string& reader, const ReaderStatus& known,
                                                         std::chrono::milliseconds timeout) = 0;

    /// Waits until the list of readers differs from `known`, which may be so at once, and gives the new list.
    /// Otherwise the result is `Timeout`, `Cancelled` or `NoService`.
    virtual ReaderAnswer<std::vector<std::string>> WaitForReaderChange(const std::vector<std::string>& known,
                                                                       std::chrono::milliseconds timeout) = 0;

    /// Makes the current wait and every later one give `Cancelled`. Any thread may call it at any time.
    virtual void Cancel() = 0;
};

/// The smart-card readers of the machine. Thread-safe.
class ReaderService : public Service<ReaderService> {
public:
    static ReaderService& Native();

    virtual ReaderAnswer<std::unique_ptr<ReaderContext>> EstablishContext() = 0;

    /// The connection depends on no `ReaderContext`, and one that is busy does not hold up any other card.
    virtual ReaderAnswer<std::unique_ptr<CardConnection>> Connect(const std::string& reader) = 0;
};

}  // namespace platform
