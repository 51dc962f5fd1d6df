#include "platform/readers.h"

#include <windows.h>
// After windows.h, which it needs.
#include <winscard.h>

#include <algorithm>

#include "platform/waiting_reader_context.h"
#include "platform/windows/wide_text.h"

// The smart-card service through winscard, with reader names in UTF-16 at its calls.

namespace platform {
namespace {

using std::chrono::milliseconds;
using Names = std::vector<std::string>;

constexpr DWORD kProtocols = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
constexpr wchar_t kPlugAndPlayReader[] = L"\\\\?PnP?\\Notification";

/// The request for a reader's features of PC/SC part 10, as this system numbers control codes.
constexpr DWORD kGetFeatureRequest = SCARD_CTL_CODE(3400);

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

ReaderStatus ToStatus(const SCARD_READERSTATEW& state) {
    ReaderStatus status{(state.dwEventState & SCARD_STATE_PRESENT) != 0,
                        static_cast<uint16_t>(state.dwEventState >> 16)};
    if (status.cardPresent)
        status.atr.assign(state.rgbAtr, state.rgbAtr + std::min<size_t>(state.cbAtr, sizeof state.rgbAtr));
    return status;
}

/// Owns one socket to the daemon.
class Session {
public:
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        if (context_ != 0) SCardReleaseContext(context_);
    }

    ReaderResult Establish() { return Result(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context_)); }

    /// A service that stops during a call shows as a communication error, and only the next call says why.
    ReaderResult Result(LONG code) const {
        DWORD size = 0;
        if (code == static_cast<LONG>(SCARD_F_COMM_ERROR) &&
            SCardListReadersW(context_, nullptr, nullptr, &size) == static_cast<LONG>(SCARD_E_NO_SERVICE)) {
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
            SCardConnectW(session_.get(), Widen(reader).c_str(), SCARD_SHARE_SHARED, kProtocols, &card_, &protocol_));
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
        DWORD size = static_cast<DWORD>(answer.size());
        const LONG code = SCardTransmit(card_, request, command.data(), static_cast<DWORD>(command.size()), nullptr,
                                        answer.data(), &size);
        return Received(code, size);
    }

    ReaderAnswer<size_t> GetFeatures(std::span<uint8_t> answer) override {
        return Control(kGetFeatureRequest, {}, answer);
    }

    ReaderAnswer<size_t> Control(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> answer) override {
        DWORD size = 0;
        const LONG result = SCardControl(card_, code, input.data(), static_cast<DWORD>(input.size()), answer.data(),
                                         static_cast<DWORD>(answer.size()), &size);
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
        wchar_t* list = nullptr;
        DWORD size = SCARD_AUTOALLOCATE;
        const LONG code = SCardListReadersW(session_.get(), nullptr, reinterpret_cast<wchar_t*>(&list), &size);
        if (code == static_cast<LONG>(SCARD_E_NO_READERS_AVAILABLE)) return {};
        if (code != SCARD_S_SUCCESS) return {session_.Result(code)};

        ReaderAnswer<Names> names;
        for (const wchar_t* name = list; *name != L'\0';) {
            const std::wstring_view wide(name);
            names.value.push_back(Narrow(wide));
            name += wide.size() + 1;
        }
        SCardFreeMemory(session_.get(), list);
        return names;
    }

private:
    Observation Observe(const std::string& reader) override {
        const std::wstring name = Widen(reader);
        SCARD_READERSTATEW state{.szReader = name.c_str()};
        const ReaderResult result = session_.Result(SCardGetStatusChangeW(session_.get(), 0, &state, 1));
        if (result != ReaderResult::Success) return {{result}};
        if (state.dwEventState & SCARD_STATE_UNKNOWN) return {{ReaderResult::UnknownReader}};
        return {{result, ToStatus(state)}, static_cast<uint32_t>(state.dwEventState & ~DWORD{SCARD_STATE_CHANGED})};
    }

    ReaderResult WaitForService(const std::string& reader, uint32_t known, milliseconds timeout) override {
        const std::wstring name = reader.empty() ? std::wstring(kPlugAndPlayReader) : Widen(reader);
        SCARD_READERSTATEW state{.szReader = name.c_str(), .dwCurrentState = known};
        const LONG code = SCardGetStatusChangeW(session_.get(), static_cast<DWORD>(timeout.count()), &state, 1);
        return code == static_cast<LONG>(SCARD_E_CANCELLED) ? ReaderResult::Success : session_.Result(code);
    }

    // SCardCancel does nothing until the other thread has reached the service.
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
