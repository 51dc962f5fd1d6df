#include "platform/readers.h"

#include <reader.h>
#include <winscard.h>

#include <algorithm>

#include "platform/linux/fork_barrier.h"
#include "platform/waiting_reader_context.h"

// pcsc-lite has process-wide locks. The calls that monitor threads make, unseen by the application, stand behind a
// ForkBarrier.

namespace platform {
namespace {

using std::chrono::milliseconds;
using Names = std::vector<std::string>;

constexpr DWORD kProtocols = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
constexpr char kPlugAndPlayReader[] = "\\\\?PnP?\\Notification";

DWORD ToNative(CardDisposition disposition) {
    switch (disposition) {
        case CardDisposition::Reset:
            return SCARD_RESET_CARD;
        case CardDisposition::Unpower:
            return SCARD_UNPOWER_CARD;
        default:
            return SCARD_LEAVE_CARD;
    }
}

ReaderStatus ToStatus(const SCARD_READERSTATE& state) {
    ReaderStatus status{(state.dwEventState & SCARD_STATE_PRESENT) != 0,
                        static_cast<uint16_t>(state.dwEventState >> 16)};
    if (status.cardPresent) status.atr.assign(state.rgbAtr, state.rgbAtr + std::min<size_t>(state.cbAtr, MAX_ATR_SIZE));
    return status;
}

/// Owns one socket to the daemon.
class Session {
public:
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        const ForkBarrier barrier;
        if (context_ != 0) SCardReleaseContext(context_);
    }

    ReaderResult Establish() {
        const ForkBarrier barrier;
        return Result(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context_));
    }

    /// A daemon that dies during a call shows as a communication error, and only the next call says why.
    ReaderResult Result(LONG code) const {
        DWORD size = 0;
        if (code == SCARD_F_COMM_ERROR && SCardListReaders(context_, nullptr, nullptr, &size) == SCARD_E_NO_SERVICE) {
            return ReaderResult::NoService;
        }
        return static_cast<ReaderResult>(static_cast<uint32_t>(code));
    }

    SCARDCONTEXT get() const { return context_; }

private:
    SCARDCONTEXT context_ = 0;
};

class PcscConnection : public CardConnection {
public:
    ~PcscConnection() override {
        if (card_ != 0) SCardDisconnect(card_, SCARD_LEAVE_CARD);
    }

    ReaderResult Open(const std::string& reader) {
        if (const ReaderResult result = session_.Establish(); result != ReaderResult::Success) return result;
        return session_.Result(
            SCardConnect(session_.get(), reader.c_str(), SCARD_SHARE_SHARED, kProtocols, &card_, &protocol_));
    }

    CardProtocol Protocol() const override {
        if (protocol_ == SCARD_PROTOCOL_T0) return CardProtocol::T0;
        return protocol_ == SCARD_PROTOCOL_T1 ? CardProtocol::T1 : CardProtocol::Undefined;
    }

    ReaderResult Reconnect(CardDisposition disposition) override {
        return session_.Result(
            SCardReconnect(card_, SCARD_SHARE_SHARED, kProtocols, ToNative(disposition), &protocol_));
    }

    ReaderResult BeginTransaction() override { return session_.Result(SCardBeginTransaction(card_)); }

    ReaderResult EndTransaction(CardDisposition disposition) override {
        return session_.Result(SCardEndTransaction(card_, ToNative(disposition)));
    }

    ReaderAnswer<size_t> Transmit(std::span<const uint8_t> command, std::span<uint8_t> answer) override {
        const SCARD_IO_REQUEST* request = protocol_ == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
        DWORD size = answer.size();
        const LONG code = SCardTransmit(card_, request, command.data(), command.size(), nullptr, answer.data(), &size);
        return Received(code, size);
    }

    ReaderAnswer<size_t> GetFeatures(std::span<uint8_t> answer) override {
        return Control(CM_IOCTL_GET_FEATURE_REQUEST, {}, answer);
    }

    ReaderAnswer<size_t> Control(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> answer) override {
        DWORD size = 0;
        const LONG result = SCardControl(card_, code, input.data(), input.size(), answer.data(), answer.size(), &size);
        return Received(result, size);
    }

private:
    ReaderAnswer<size_t> Received(LONG code, DWORD size) const {
        return {session_.Result(code), code == SCARD_S_SUCCESS ? size : 0};
    }

    Session session_;
    SCARDHANDLE card_ = 0;
    DWORD protocol_ = SCARD_PROTOCOL_UNDEFINED;
};

class PcscContext : public WaitingReaderContext {
public:
    ReaderResult Open() { return session_.Establish(); }

    ReaderAnswer<Names> ListReaders() override {
        const ForkBarrier barrier;
        char* list = nullptr;
        DWORD size = SCARD_AUTOALLOCATE;
        const LONG code = SCardListReaders(session_.get(), nullptr, reinterpret_cast<char*>(&list), &size);
        if (code == SCARD_E_NO_READERS_AVAILABLE) return {};
        if (code != SCARD_S_SUCCESS) return {session_.Result(code)};

        ReaderAnswer<Names> names;
        for (const char* name = list; *name != '\0';) name += names.value.emplace_back(name).size() + 1;
        SCardFreeMemory(session_.get(), list);
        return names;
    }

private:
    Observation Observe(const std::string& reader) override {
        SCARD_READERSTATE state{.szReader = reader.c_str()};
        const ForkBarrier barrier;
        const ReaderResult result = session_.Result(SCardGetStatusChange(session_.get(), 0, &state, 1));
        if (result != ReaderResult::Success) return {{result}};
        if (state.dwEventState & SCARD_STATE_UNKNOWN) return {{ReaderResult::UnknownReader}};
        return {{result, ToStatus(state)}, static_cast<uint32_t>(state.dwEventState & ~DWORD{SCARD_STATE_CHANGED})};
    }

    /// A fork ends the wait like a change that does not matter.
    ReaderResult WaitForService(const std::string& reader, uint32_t known, milliseconds timeout) override {
        SCARD_READERSTATE state{.szReader = reader.empty() ? kPlugAndPlayReader : reader.c_str(),
                                .dwCurrentState = known};
        const ForkBarrier barrier([this] { SCardCancel(session_.get()); });
        const LONG code = SCardGetStatusChange(session_.get(), static_cast<DWORD>(timeout.count()), &state, 1);
        return code == SCARD_E_CANCELLED ? ReaderResult::Success : session_.Result(code);
    }

    // SCardCancel does nothing until the other thread has reached the daemon.
    void CancelService() override { SCardCancel(session_.get()); }

    Session session_;
};

class PcscService : public ReaderService {
public:
    ReaderAnswer<std::unique_ptr<ReaderContext>> EstablishContext() override {
        auto context = std::make_unique<PcscContext>();
        if (const ReaderResult result = context->Open(); result != ReaderResult::Success) return {result};
        return {.value = std::move(context)};
    }

    ReaderAnswer<std::unique_ptr<CardConnection>> Connect(const std::string& reader) override {
        auto connection = std::make_unique<PcscConnection>();
        if (const ReaderResult result = connection->Open(reader); result != ReaderResult::Success) return {result};
        return {.value = std::move(connection)};
    }
};

}  // namespace

ReaderService& ReaderService::Native() {
    static ReaderService& service = *new PcscService;
    return service;
}

}  // namespace platform
