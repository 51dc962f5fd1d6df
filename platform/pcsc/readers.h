#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/readers.h"
#include "platform/waiting_reader_context.h"

// The reader service over PC/SC, whose calls, numbers and structures both systems share. Only a backend includes this,
// after its system's <winscard.h>, and it gives `Readers` a `System` that states what differs there:
//
//   Char, State                                 the character of reader names, and SCARD_READERSTATE in it
//   ListReaders, Connect, GetStatusChange       the calls that take reader names
//   Encode, Decode                              a UTF-8 name in the system's text, and the system's text in UTF-8
//   kPlugAndPlayReader                          the pseudo-reader whose state changes with the list of readers
//   kGetFeatureRequest                          the control code of the PC/SC part 10 feature request
//   Barrier                                     a guard around the calls that monitor threads make, with an
//                                               optional interrupt for a call that waits

#ifndef SCARD_S_SUCCESS
#error "A backend includes its system's <winscard.h> before this."
#endif

namespace platform::pcsc {

inline constexpr DWORD kProtocols = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;

inline DWORD ToNative(CardDisposition disposition) {
    switch (disposition) {
        case CardDisposition::Reset:
            return SCARD_RESET_CARD;
        case CardDisposition::Unpower:
            return SCARD_UNPOWER_CARD;
        default:
            return SCARD_LEAVE_CARD;
    }
}

template <class State>
ReaderStatus ToStatus(const State& state) {
    ReaderStatus status{(state.dwEventState & SCARD_STATE_PRESENT) != 0,
                        static_cast<uint16_t>(state.dwEventState >> 16)};
    if (status.cardPresent)
        status.atr.assign(state.rgbAtr, state.rgbAtr + std::min<size_t>(state.cbAtr, sizeof state.rgbAtr));
    return status;
}

/// Owns one context of the service.
template <class System>
class Session {
public:
    using Barrier = typename System::Barrier;

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        const Barrier barrier;
        if (context_ != 0) SCardReleaseContext(context_);
    }

    ReaderResult Establish() {
        const Barrier barrier;
        return Result(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context_));
    }

    /// A service that stops during a call shows as a communication error, and only the next call says why.
    ReaderResult Result(LONG code) const {
        DWORD size = 0;
        if (code == static_cast<LONG>(SCARD_F_COMM_ERROR) &&
            System::ListReaders(context_, nullptr, nullptr, &size) == static_cast<LONG>(SCARD_E_NO_SERVICE)) {
            return ReaderResult::NoService;
        }
        return static_cast<ReaderResult>(static_cast<uint32_t>(code));
    }

    SCARDCONTEXT get() const { return context_; }

private:
    SCARDCONTEXT context_ = 0;
};

template <class System>
class Connection : public CardConnection {
public:
    ~Connection() override {
        if (card_ != 0) SCardDisconnect(card_, SCARD_LEAVE_CARD);
    }

    ReaderResult Open(const std::string& reader) {
        if (const ReaderResult result = session_.Establish(); result != ReaderResult::Success) return result;
        return session_.Result(System::Connect(session_.get(), System::Encode(reader).c_str(), SCARD_SHARE_SHARED,
                                               kProtocols, &card_, &protocol_));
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
        return Control(System::kGetFeatureRequest, {}, answer);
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

    Session<System> session_;
    SCARDHANDLE card_ = 0;
    DWORD protocol_ = SCARD_PROTOCOL_UNDEFINED;
};

template <class System>
class Context : public WaitingReaderContext {
public:
    using Barrier = typename System::Barrier;
    using Char = typename System::Char;

    ReaderResult Open() { return session_.Establish(); }

    ReaderAnswer<std::vector<std::string>> ListReaders() override {
        const Barrier barrier;
        Char* list = nullptr;
        DWORD size = SCARD_AUTOALLOCATE;
        const LONG code = System::ListReaders(session_.get(), nullptr, reinterpret_cast<Char*>(&list), &size);
        if (code == static_cast<LONG>(SCARD_E_NO_READERS_AVAILABLE)) return {};
        if (code != SCARD_S_SUCCESS) return {session_.Result(code)};

        ReaderAnswer<std::vector<std::string>> names;
        for (const Char* name = list; *name != Char{};) {
            const std::basic_string_view<Char> text(name);
            names.value.push_back(System::Decode(text));
            name += text.size() + 1;
        }
        SCardFreeMemory(session_.get(), list);
        return names;
    }

private:
    Observation Observe(const std::string& reader) override {
        const auto& name = System::Encode(reader);
        typename System::State state{.szReader = name.c_str()};
        const Barrier barrier;
        const ReaderResult result = session_.Result(System::GetStatusChange(session_.get(), 0, &state, 1));
        if (result != ReaderResult::Success) return {{result}};
        if (state.dwEventState & SCARD_STATE_UNKNOWN) return {{ReaderResult::UnknownReader}};
        return {{result, ToStatus(state)}, static_cast<uint32_t>(state.dwEventState & ~DWORD{SCARD_STATE_CHANGED})};
    }

    /// A wait that SCardCancel ended, for CancelService or for a fork's barrier, counts as a change that does not
    /// matter.
    ReaderResult WaitForService(const std::string& reader, uint32_t known, std::chrono::milliseconds timeout) override {
        const auto& name = System::Encode(reader);
        typename System::State state{.szReader = reader.empty() ? System::kPlugAndPlayReader : name.c_str(),
                                     .dwCurrentState = known};
        const Barrier barrier([this] { SCardCancel(session_.get()); });
        const LONG code = System::GetStatusChange(session_.get(), static_cast<DWORD>(timeout.count()), &state, 1);
        return code == static_cast<LONG>(SCARD_E_CANCELLED) ? ReaderResult::Success : session_.Result(code);
    }

    // SCardCancel does nothing until the other thread has reached the service.
    void CancelService() override { SCardCancel(session_.get()); }

    Session<System> session_;
};

template <class System>
class Readers : public ReaderService {
public:
    ReaderAnswer<std::unique_ptr<ReaderContext>> EstablishContext() override {
        auto context = std::make_unique<Context<System>>();
        if (const ReaderResult result = context->Open(); result != ReaderResult::Success) return {result};
        return {.value = std::move(context)};
    }

    ReaderAnswer<std::unique_ptr<CardConnection>> Connect(const std::string& reader) override {
        auto connection = std::make_unique<Connection<System>>();
        if (const ReaderResult result = connection->Open(reader); result != ReaderResult::Success) return {result};
        return {.value = std::move(connection)};
    }
};

}  // namespace platform::pcsc
