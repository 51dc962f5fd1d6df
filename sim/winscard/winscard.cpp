// A stand-in for the system's winscard.dll, for tests under Wine, whose own has no readers. It has one reader, and
// plays the reader driver for `cardsim`: it listens on the loopback port KELVARIN_VPCD_PORT (by default 35963), and
// while cardsim is connected the reader holds its card. Each message is a 16-bit big-endian length and that many bytes;
// a single byte 0x00 powers the card off, 0x01 on, 0x02 resets it and 0x04 asks for its ATR.
//
// The card database is the registry's, as on Windows: a key below kCardsKey per card, with its "ATR" and its
// "Crypto Provider".

// This DLL defines what the header declares.
#define WINSCARDAPI __declspec(dllexport)
// winscard.h puts this macro on the g_rgSCard structures it declares, so it has to be defined
// before that header is included. The exports are then data exports of this DLL rather than
// imports.
#define WINSCARDDATA __declspec(dllexport)

#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>
#include <winscard.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern "C" {
// These three are exported data, not functions: callers pass their addresses to SCardTransmit to
// name the protocol. SCardTransmit here leaves that argument unread, since the protocol was
// settled when the card was connected.
const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardRawPci = {SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};
}

namespace {

using Bytes = std::vector<uint8_t>;

constexpr wchar_t kReader[] = L"Simulated reader 0";
// The pseudo reader name under which callers wait for readers to come or go. SCardGetStatusChangeW
// compares it before it compares the real name.
constexpr wchar_t kPlugAndPlay[] = L"\\\\?PnP?\\Notification";
constexpr wchar_t kCardsKey[] = L"SOFTWARE\\Microsoft\\Cryptography\\Calais\\SmartCards";
constexpr uint16_t kDefaultPort = 35963;

constexpr uint8_t kPowerOn = 0x01;
constexpr uint8_t kReset = 0x02;
constexpr uint8_t kGetAtr = 0x04;

/// The reader, the card that cardsim serves in it, and who holds the card's transaction.
class Reader {
public:
    // The object is allocated and never deleted, because its detached thread uses the mutex and
    // the socket for as long as the process runs. A plain static would be destroyed at exit under
    // that thread.
    static Reader& Get() {
        static Reader& reader = *new Reader;
        return reader;
    }

    // A copy of the reader's state taken under one lock, so that presence, event count and ATR
    // belong to the same moment.
    struct State {
        bool present;
        uint16_t events;
        Bytes atr;
    };

    State Look() {
        const std::lock_guard lock(mutex_);
        return {socket_ != INVALID_SOCKET, events_, atr_};
    }

    /// Waits until the state differs from `known` (event count in the high word, as the system has it), the wait is
    /// cancelled, or the time is up.
    template <class Cancelled>
    LONG WaitForChange(DWORD known, DWORD timeout, Cancelled cancelled) {
        // The predicate runs with mutex_ held, and the callers' `cancelled` then takes the lock of
        // Handles. The lock order is therefore Reader first, Handles second; a method of Handles
        // that called Reader while holding its own lock could deadlock.
        std::unique_lock lock(mutex_);
        // The caller's CHANGED bit is masked out because StateWord never sets it. A caller who
        // passes back 00010022 after the first insertion is compared as 00010020, which equals the
        // current word, and so waits.
        const auto changed = [&] { return cancelled() || StateWord() != (known & ~DWORD{SCARD_STATE_CHANGED}); };
        if (timeout == INFINITE) {
            changed_.wait(lock, changed);
        } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout), changed)) {
            // wait_for returns the predicate's last value, so this is reached only if nothing
            // changed in time. With a timeout of 0 the predicate is tested without a real wait,
            // which makes the call a poll.
            return SCARD_E_TIMEOUT;
        }
        // A cancellation takes precedence when the state changed as well.
        return cancelled() ? SCARD_E_CANCELLED : SCARD_S_SUCCESS;
    }

    void Notify() {
        // The lock matters although nothing here is modified. A cancellation is recorded outside
        // this mutex, so a waiter might have tested its predicate just before; taking the mutex
        // ensures that it is already asleep and gets the wake-up.
        const std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

    // The low word is 0020 with a card and 0010 without, the high word the event count. The first
    // insertion gives 00010020 and its removal 00020010. The count is widened to DWORD before the
    // shift, and wraps to 0 after 65535.
    DWORD StateWord() const {
        const DWORD state = socket_ != INVALID_SOCKET ? SCARD_STATE_PRESENT : SCARD_STATE_EMPTY;
        return state | DWORD{events_} << 16;
    }

    /// The card of this insertion, or nothing once it has gone.
    std::optional<uint16_t> Insertion() {
        // The event count serves as the identity of an insertion: both insertion and removal raise
        // it, so a connection that kept an older count no longer matches.
        const std::lock_guard lock(mutex_);
        if (socket_ == INVALID_SOCKET) return std::nullopt;
        return events_;
    }

    /// Sends a message to the card and takes its answer, if the card is the one of that insertion.
    LONG Exchange(uint16_t insertion, const Bytes& message, Bytes& answer) {
        // The lock is held from the first byte sent to the last received, so that messages of
        // different threads can't mix and each answer goes to its own command. State queries and
        // the removal watch wait meanwhile.
        const std::lock_guard lock(mutex_);
        if (socket_ == INVALID_SOCKET || events_ != insertion) return SCARD_W_REMOVED_CARD;
        // A failure halfway leaves the stream at an unknown position, so the connection is given
        // up and counts as a removal.
        if (!SendLocked(message) || !ReceiveLocked(answer)) {
            DropLocked();
            return SCARD_W_REMOVED_CARD;
        }
        return SCARD_S_SUCCESS;
    }

    // A transaction keeps every other connection waiting, as the system does.
    LONG Begin(SCARDHANDLE card, uint16_t insertion) {
        std::unique_lock lock(mutex_);
        // The wait ends when the transaction is free, when this handle already holds it, or when
        // the card has changed. Without the last condition a waiter would sleep on for a card that
        // is gone.
        changed_.wait(lock, [&] { return holder_ == 0 || holder_ == card || events_ != insertion; });
        if (events_ != insertion || socket_ == INVALID_SOCKET) return SCARD_W_REMOVED_CARD;
        holder_ = card;
        // The same handle may begin again while it holds the transaction. Two calls of Begin bring
        // depth_ to 2, and only the second End frees the card.
        ++depth_;
        return SCARD_S_SUCCESS;
    }

    void End(SCARDHANDLE card) {
        const std::lock_guard lock(mutex_);
        // Calls from a handle that isn't the holder change nothing, so SCardDisconnect can call
        // this without knowing whether a transaction is open. After a removal holder_ is 0, which
        // is no handle's value, as Handles numbers from 5C01.
        if (holder_ == card && --depth_ == 0) holder_ = 0;
        changed_.notify_all();
    }

private:
    // The thread starts while the members are being initialised. thread_ is declared last so that
    // the mutex, the condition variable and the state exist before Serve touches them; keep it
    // last.
    Reader() : thread_([this] { Serve(); }) { thread_.detach(); }

    // An unset or empty variable makes the system call return 0, which selects the default port.
    static uint16_t Port() {
        wchar_t text[16] = {};
        if (GetEnvironmentVariableW(L"KELVARIN_VPCD_PORT", text, 16) == 0) return kDefaultPort;
        return static_cast<uint16_t>(std::wcstoul(text, nullptr, 10));
    }

    /// Takes cardsim's connections one after the other, and notices when one ends.
    void Serve() {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
        const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(Port())};
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const BOOL reuse = TRUE;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
        // If the port can't be had, the thread ends and the reader stays empty for the life of the
        // process; callers see no error beyond a missing card.
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0) {
            return;
        }
        for (;;) {
            const SOCKET card = accept(listener, nullptr, nullptr);
            if (card == INVALID_SOCKET) continue;
            const BOOL noDelay = TRUE;
            // Commands are short and each waits for its answer, so the delay that TCP adds to
            // gather small packets would only slow them.
            setsockopt(card, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
            Insert(card);
            // This returns once the card has gone, and only then is the next connection accepted.
            // So socket_ holds one card at a time.
            WatchForRemoval();
        }
    }

    void Insert(SOCKET card) {
        // Held until the ATR is in, so no caller sees a card that is connected but not yet powered
        // up.
        const std::lock_guard lock(mutex_);
        socket_ = card;
        Bytes answer;
        // Power-on is sent without reading an answer; only the ATR request has one. If either step
        // fails the socket is closed and events_ stays as it was, so waiting callers never learn
        // of the attempt.
        if (!SendLocked({kPowerOn}) || !SendLocked({kGetAtr}) || !ReceiveLocked(answer)) {
            closesocket(socket_);
            socket_ = INVALID_SOCKET;
            return;
        }
        atr_ = answer;
        ++events_;
        changed_.notify_all();
    }

    /// A card that is pulled closes its connection, which shows between two commands.
    void WatchForRemoval() {
        for (;;) {
            // The sleep comes before the lock is taken, and the lock is released at the end of
            // each round. This leaves callers time to exchange commands between two looks, and a
            // removal shows after about 20 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::lock_guard lock(mutex_);
            if (socket_ == INVALID_SOCKET) return;
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(socket_, &readable);
            timeval none{};
            // With a zero timeout select only polls. A closed connection counts as readable, so 0
            // means that the peer is still there and silent. The set is built anew each round
            // because select overwrites it.
            if (select(0, &readable, nullptr, nullptr, &none) == 0) continue;
            char byte = 0;
            // Peeking leaves a byte that did arrive in the stream for ReceiveLocked. A result of 0
            // is an orderly close, a negative one an error; both count as removal.
            if (recv(socket_, &byte, 1, MSG_PEEK) <= 0) {
                DropLocked();
                return;
            }
        }
    }

    // Like the other methods with this ending, it needs mutex_ held by the caller. Exchange and
    // WatchForRemoval can both notice the same loss, and the first test lets it count only once.
    // Clearing the holder and notifying releases callers blocked in Begin, who then find another
    // event count.
    void DropLocked() {
        if (socket_ == INVALID_SOCKET) return;
        closesocket(socket_);
        socket_ = INVALID_SOCKET;
        atr_.clear();
        holder_ = 0;
        depth_ = 0;
        ++events_;
        changed_.notify_all();
    }

    bool SendLocked(const Bytes& message) {
        // The length goes out high byte first: a command of 260 bytes is preceded by 01 04.
        Bytes framed{static_cast<uint8_t>(message.size() >> 8), static_cast<uint8_t>(message.size())};
        framed.insert(framed.end(), message.begin(), message.end());
        return send(socket_, reinterpret_cast<const char*>(framed.data()), static_cast<int>(framed.size()), 0) ==
               static_cast<int>(framed.size());
    }

    // TCP keeps no message borders, so one recv may bring only part of what was asked for, and the
    // loop goes on until all is there. A count of 0 succeeds without reading, which makes an empty
    // answer valid.
    bool ReadLocked(uint8_t* into, size_t count) {
        while (count > 0) {
            const int got = recv(socket_, reinterpret_cast<char*>(into), static_cast<int>(count), 0);
            if (got <= 0) return false;
            into += got;
            count -= got;
        }
        return true;
    }

    bool ReceiveLocked(Bytes& answer) {
        uint8_t length[2];
        if (!ReadLocked(length, 2)) return false;
        answer.resize(length[0] << 8 | length[1]);
        return ReadLocked(answer.data(), answer.size());
    }

    // Guards the fields below it, which the serving thread and the callers' threads share.
    std::mutex mutex_;
    std::condition_variable changed_;
    SOCKET socket_ = INVALID_SOCKET;
    uint16_t events_ = 0;
    Bytes atr_;
    SCARDHANDLE holder_ = 0;
    int depth_ = 0;
    std::thread thread_;
};

/// The protocol that the ATR offers first: T=1 if its first interface byte TD1 says so.
DWORD ProtocolOf(const Bytes& atr) {
    // The high bits of T0, the second byte, tell which interface bytes follow; without the 80 bit
    // there is no TD1, and T=0 applies.
    if (atr.size() < 2 || !(atr[1] & 0x80)) return SCARD_PROTOCOL_T0;
    // TD1 comes after whichever of TA1, TB1 and TC1 are present. For 3B 90 95 81, T0 has the bits
    // 80 and 10, so the index is 2 + 1 = 3, and 81 has the low nibble 1: T=1. An ATR that ends too
    // early counts as T=0.
    size_t index = 2 + ((atr[1] & 0x10) != 0) + ((atr[1] & 0x20) != 0) + ((atr[1] & 0x40) != 0);
    return index < atr.size() && (atr[index] & 0x0F) == 1 ? SCARD_PROTOCOL_T1 : SCARD_PROTOCOL_T0;
}

// What a card handle stands for: the insertion it was made for, by event count, and the protocol
// chosen then. Once the reader's count has moved on, Exchange and Begin refuse it until
// SCardReconnect renews it.
struct Connection {
    uint16_t insertion;
    DWORD protocol;
};

/// The contexts and connections that callers hold.
class Handles {
public:
    static Handles& Get() {
        static Handles& handles = *new Handles;
        return handles;
    }

    SCARDCONTEXT NewContext() {
        const std::lock_guard lock(mutex_);
        contexts_.insert(++last_);
        return last_;
    }
    bool IsContext(SCARDCONTEXT context) {
        const std::lock_guard lock(mutex_);
        return contexts_.count(context) > 0;
    }
    // Marking the context as cancelled as well ends a wait that another thread still runs on it.
    // The number isn't given out again, so the mark can't hit a later context.
    void ReleaseContext(SCARDCONTEXT context) {
        const std::lock_guard lock(mutex_);
        contexts_.erase(context);
        cancelled_.insert(context);
    }
    void Cancel(SCARDCONTEXT context) {
        const std::lock_guard lock(mutex_);
        cancelled_.insert(context);
    }
    /// A cancellation ends the wait that is running, and is used up by it.
    bool TakeCancel(SCARDCONTEXT context) {
        const std::lock_guard lock(mutex_);
        return cancelled_.erase(context) > 0;
    }
    bool IsCancelled(SCARDCONTEXT context) {
        const std::lock_guard lock(mutex_);
        return cancelled_.count(context) > 0;
    }

    SCARDHANDLE Connect(Connection connection) {
        const std::lock_guard lock(mutex_);
        connections_[++last_] = connection;
        return last_;
    }
    // Returns a copy, so a changed connection has to be stored with Update.
    std::optional<Connection> Find(SCARDHANDLE card) {
        const std::lock_guard lock(mutex_);
        const auto found = connections_.find(card);
        return found == connections_.end() ? std::nullopt : std::optional(found->second);
    }
    void Update(SCARDHANDLE card, Connection connection) {
        const std::lock_guard lock(mutex_);
        connections_[card] = connection;
    }
    void Disconnect(SCARDHANDLE card) {
        const std::lock_guard lock(mutex_);
        connections_.erase(card);
    }

private:
    std::mutex mutex_;
    // Contexts and cards draw from one counter, so no value is both, and 0 is never handed out.
    uintptr_t last_ = 0x5C00;
    std::set<SCARDCONTEXT> contexts_;
    std::set<SCARDCONTEXT> cancelled_;
    std::map<SCARDHANDLE, Connection> connections_;
};

/// Copies a multi-string into the caller's buffer, or into one allocated for it.
LONG GiveMultiString(const std::wstring& list, LPWSTR out, LPDWORD length) {
    // Sizes are in characters, not bytes, and include the terminating nulls that the callers have
    // already put into `list`. A null `out` only asks for the size.
    const auto size = static_cast<DWORD>(list.size());
    // In this mode `out` is really the address of a pointer, which receives the new buffer. The
    // buffer comes from the process heap because SCardFreeMemory returns it there; change both
    // together.
    if (out && *length == SCARD_AUTOALLOCATE) {
        auto* buffer = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, size * sizeof(wchar_t)));
        std::copy(list.begin(), list.end(), buffer);
        *reinterpret_cast<wchar_t**>(out) = buffer;
    } else if (out) {
        if (*length < size) {
            *length = size;
            return SCARD_E_INSUFFICIENT_BUFFER;
        }
        std::copy(list.begin(), list.end(), out);
    }
    *length = size;
    return SCARD_S_SUCCESS;
}

std::optional<Bytes> ReadBinary(HKEY key, const wchar_t* name) {
    DWORD size = 0;
    // The first call asks for the size only. A missing value, or one that isn't binary, gives
    // nothing rather than an empty vector.
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_BINARY, nullptr, nullptr, &size) != ERROR_SUCCESS) return {};
    Bytes value(size);
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_BINARY, nullptr, value.data(), &size) != ERROR_SUCCESS) return {};
    value.resize(size);
    return value;
}

}  // namespace

extern "C" {

LONG WINAPI SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
    // The first context creates the reader and so starts its listening thread; cardsim can't
    // connect before that.
    Reader::Get();
    *context = Handles::Get().NewContext();
    return SCARD_S_SUCCESS;
}

LONG WINAPI SCardReleaseContext(SCARDCONTEXT context) {
    Handles::Get().ReleaseContext(context);
    // The context must be marked before this wakes the waiters, or they would test their
    // predicate, find nothing and sleep again. SCardCancel follows the same order.
    Reader::Get().Notify();
    return SCARD_S_SUCCESS;
}

LONG WINAPI SCardIsValidContext(SCARDCONTEXT context) {
    return Handles::Get().IsContext(context) ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

LONG WINAPI SCardFreeMemory(SCARDCONTEXT, LPCVOID memory) {
    HeapFree(GetProcessHeap(), 0, const_cast<void*>(memory));
    return SCARD_S_SUCCESS;
}

LONG WINAPI SCardListReadersW(SCARDCONTEXT context, LPCWSTR, LPWSTR readers, LPDWORD length) {
    if (!Handles::Get().IsContext(context)) return SCARD_E_INVALID_HANDLE;
    // Two nulls end the list, one for the name and one for the list itself: 18 characters and 2
    // nulls make a size of 20.
    return GiveMultiString(std::wstring(kReader) + L'\0' + L'\0', readers, length);
}

LONG WINAPI SCardGetStatusChangeW(SCARDCONTEXT context, DWORD timeout, LPSCARD_READERSTATEW states, DWORD count) {
    Handles& handles = Handles::Get();
    if (!handles.IsContext(context)) return SCARD_E_INVALID_HANDLE;
    Reader& reader = Reader::Get();
    // All names are checked before any waiting, so an unknown reader is reported at once and not
    // after a timeout.
    for (DWORD i = 0; i < count; ++i) {
        SCARD_READERSTATEW& state = states[i];
        if (std::wstring(state.szReader) == kPlugAndPlay) {
            // The reader never goes, so this only waits.
            const LONG result =
                reader.WaitForChange(reader.StateWord(), timeout, [&] { return handles.IsCancelled(context); });
            if (handles.TakeCancel(context)) return SCARD_E_CANCELLED;
            return result == SCARD_S_SUCCESS ? SCARD_E_TIMEOUT : result;
        }
        if (std::wstring(state.szReader) != kReader) {
            state.dwEventState = SCARD_STATE_UNKNOWN | SCARD_STATE_CHANGED;
            return SCARD_S_SUCCESS;
        }
    }
    for (DWORD i = 0; i < count; ++i) {
        SCARD_READERSTATEW& state = states[i];
        const DWORD known = state.dwCurrentState & ~DWORD{SCARD_STATE_CHANGED};
        // A caller that knows no state yet passes 0 and gets the present one without waiting.
        if (known != 0 && known != SCARD_STATE_UNAWARE) {
            const LONG result = reader.WaitForChange(known, timeout, [&] { return handles.IsCancelled(context); });
            if (handles.TakeCancel(context)) return SCARD_E_CANCELLED;
            if (result != SCARD_S_SUCCESS) return result;
        }
        // Read anew after the wait, as the card may have changed again since the waiter woke.
        const Reader::State now = reader.Look();
        state.dwEventState = (now.present ? SCARD_STATE_PRESENT : SCARD_STATE_EMPTY) | DWORD{now.events} << 16;
        // For a caller that passed 0 while the reader is empty, 0010 differs from 0 and becomes
        // 0012.
        if (state.dwEventState != known) state.dwEventState |= SCARD_STATE_CHANGED;
        state.cbAtr = static_cast<DWORD>(std::min(now.atr.size(), sizeof state.rgbAtr));
        std::copy_n(now.atr.begin(), state.cbAtr, state.rgbAtr);
    }
    return SCARD_S_SUCCESS;
}

LONG WINAPI SCardCancel(SCARDCONTEXT context) {
    Handles::Get().Cancel(context);
    Reader::Get().Notify();
    return SCARD_S_SUCCESS;
}

LONG WINAPI SCardConnectW(SCARDCONTEXT context, LPCWSTR name, DWORD, DWORD protocols, LPSCARDHANDLE card,
                          LPDWORD active) {
    if (!Handles::Get().IsContext(context)) return SCARD_E_INVALID_HANDLE;
    if (std::wstring(name) != kReader) return SCARD_E_UNKNOWN_READER;
    // Presence, ATR and event count come from one snapshot, so the new handle is bound to the very
    // card whose ATR chose the protocol.
    const Reader::State now = Reader::Get().Look();
    if (!now.present) return SCARD_E_NO_SMARTCARD;
    const DWORD protocol = ProtocolOf(now.atr);
    // The caller passes a set of bits: T0 or T1 together accept either kind of card.
    if (!(protocols & protocol)) return SCARD_E_PROTO_MISMATCH;
    *card = Handles::Get().Connect({now.events, protocol});
    *active = protocol;
    return SCARD_S_SUCCESS;
}

LONG WINAPI SCardReconnect(SCARDHANDLE card, DWORD, DWORD, DWORD initialization, LPDWORD active) {
    auto connection = Handles::Get().Find(card);
    if (!connection) return SCARD_E_INVALID_HANDLE;
    const auto insertion = Reader::Get().Insertion();
    if (!insertion) return SCARD_W_REMOVED_CARD;
    // This is how a handle that outlived its card becomes usable again: it takes over the current
    // insertion. The change is made to a copy and stored only at the end, so a failure leaves the
    // handle as it was.
    connection->insertion = *insertion;
    if (initialization != SCARD_LEAVE_CARD) {
        Bytes answer;
        if (const LONG result = Reader::Get().Exchange(*insertion, {kReset}, answer); result != SCARD_S_SUCCESS) {
            return result;
        }
    }
    Handles::Get().Update(card, *connection);
    *active = connection->protocol;
    return SCARD_S_SUCCESS;
}

LONG WINAPI SCardDisconnect(SCARDHANDLE card, DWORD) {
    // The transaction is ended first, since other connections may be waiting for it and the handle
    // can't be used to end it afterwards.
    Reader::Get().End(card);
    Handles::Get().Disconnect(card);
    return SCARD_S_SUCCESS;
}

LONG WINAPI SCardBeginTransaction(SCARDHANDLE card) {
    const auto connection = Handles::Get().Find(card);
    if (!connection) return SCARD_E_INVALID_HANDLE;
    return Reader::Get().Begin(card, connection->insertion);
}

LONG WINAPI SCardEndTransaction(SCARDHANDLE card, DWORD) {
    if (!Handles::Get().Find(card)) return SCARD_E_INVALID_HANDLE;
    Reader::Get().End(card);
    return SCARD_S_SUCCESS;
}

LONG WINAPI SCardTransmit(SCARDHANDLE card, LPCSCARD_IO_REQUEST, LPCBYTE command, DWORD length, LPSCARD_IO_REQUEST,
                          LPBYTE answer, LPDWORD answerLength) {
    const auto connection = Handles::Get().Find(card);
    if (!connection) return SCARD_E_INVALID_HANDLE;
    Bytes response;
    const LONG result = Reader::Get().Exchange(connection->insertion, Bytes(command, command + length), response);
    if (result != SCARD_S_SUCCESS) return result;
    if (response.size() > *answerLength) return SCARD_E_INSUFFICIENT_BUFFER;
    std::copy(response.begin(), response.end(), answer);
    *answerLength = static_cast<DWORD>(response.size());
    return SCARD_S_SUCCESS;
}

/// The reader has no PIN pad: its feature list is empty.
LONG WINAPI SCardControl(SCARDHANDLE card, DWORD, LPCVOID, DWORD, LPVOID, DWORD, LPDWORD returned) {
    if (!Handles::Get().Find(card)) return SCARD_E_INVALID_HANDLE;
    *returned = 0;
    return SCARD_S_SUCCESS;
}

LONG WINAPI SCardListCardsW(SCARDCONTEXT, LPCBYTE atr, LPCGUID, DWORD, LPWSTR cards, LPDWORD length) {
    std::wstring list;
    HKEY root = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCardsKey, 0, KEY_READ, &root) == ERROR_SUCCESS) {
        wchar_t name[256];
        for (DWORD index = 0;; ++index) {
            // The call replaces the size with the length of the name it found, so it must be set
            // again for each key.
            DWORD size = 256;
            if (RegEnumKeyExW(root, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            HKEY card = nullptr;
            if (RegOpenKeyExW(root, name, 0, KEY_READ, &card) != ERROR_SUCCESS) continue;
            const auto known = ReadBinary(card, L"ATR");
            RegCloseKey(card);
            // Without an ATR every card is listed. Otherwise the registered value decides how many
            // bytes are compared, as the caller's pointer comes without a length.
            if (!atr || (known && std::equal(known->begin(), known->end(), atr))) list += std::wstring(name) + L'\0';
        }
        RegCloseKey(root);
    }
    // Each name already carries its null, and this adds the one that ends the list: cards A and B
    // give A, null, B, null, null, a size of 5.
    return GiveMultiString(list + L'\0', cards, length);
}

LONG WINAPI SCardGetCardTypeProviderNameW(SCARDCONTEXT, LPCWSTR card, DWORD kind, LPWSTR name, LPDWORD length) {
    if (kind != SCARD_PROVIDER_CSP) return SCARD_E_UNKNOWN_CARD;
    const std::wstring key = std::wstring(kCardsKey) + L"\\" + card;
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Crypto Provider", RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
        ERROR_SUCCESS) {
        return SCARD_E_UNKNOWN_CARD;
    }
    std::wstring value(size / sizeof(wchar_t), L'\0');
    RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Crypto Provider", RRF_RT_REG_SZ, nullptr, value.data(), &size);
    // The size from the registry counts the terminating null, so the string is cut at it before
    // exactly one is added back.
    value.resize(wcslen(value.c_str()));
    return GiveMultiString(value + L'\0', name, length);
}

}  // extern "C"
