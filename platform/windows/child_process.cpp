#include "platform/child_process.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <utility>

#include "platform/windows/paths.h"
#include "platform/windows/wide_text.h"

// The two ends of a Pipe are a named pipe in message mode, which keeps texts apart. Its name is made once and the
// server end takes the first instance, so nobody else can stand in for it; remote clients are refused. The child gets
// its end as its standard input, and inherits no other handle.

namespace platform {
namespace {

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~Handle() {
        if (handle_) CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HANDLE handle_ = nullptr;
};

/// A quoted argument, as the C runtime of the child splits its command line.
std::wstring Quoted(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(character == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += character;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

/// Each message begins with one spare byte, because an empty one would read as nothing.
class MessagePipe : public Pipe {
public:
    MessagePipe(Handle pipe, Handle child) : pipe_(std::move(pipe)), child_(std::move(child)) {}

    ~MessagePipe() override {
        pipe_ = Handle();
        if (child_) WaitForSingleObject(child_.get(), INFINITE);
    }

    bool Send(std::string_view text) override {
        std::string message(1, '\0');
        message.append(text.substr(0, Secret::kCapacity));
        DWORD written = 0;
        const bool sent =
            WriteFile(pipe_.get(), message.data(), static_cast<DWORD>(message.size()), &written, nullptr) &&
            written == message.size();
        SecureZeroMemory(message.data(), message.size());
        return sent;
    }

private:
    std::optional<size_t> ReceiveInto(char* buffer, size_t capacity) override {
        char message[Secret::kCapacity + 1];
        DWORD size = 0;
        const bool read = ReadFile(pipe_.get(), message, sizeof message, &size, nullptr);
        // A longer message than any sender makes is cut, and its rest dropped.
        if (!read && GetLastError() == ERROR_MORE_DATA) {
            char rest[256];
            DWORD more = 0;
            while (!ReadFile(pipe_.get(), rest, sizeof rest, &more, nullptr) && GetLastError() == ERROR_MORE_DATA) {
            }
        } else if (!read || size == 0) {
            return std::nullopt;
        }
        const size_t length = std::min<size_t>(size - 1, capacity);
        std::memcpy(buffer, message + 1, length);
        SecureZeroMemory(message, sizeof message);
        return length;
    }

    Handle pipe_;
    Handle child_;
};

std::wstring NewPipeName() {
    static std::atomic<unsigned> counter{0};
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return L"\\\\.\\pipe\\kelvarin-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) +
           L"-" + std::to_wstring(now.QuadPart);
}

std::optional<Handle> Spawn(const std::string& program, const std::vector<std::string>& arguments, HANDLE input) {
    if (!IsAbsolutePath(program)) return std::nullopt;
    const std::wstring path = Widen(program);
    std::wstring command = Quoted(path);
    for (const std::string& argument : arguments) command += L" " + Quoted(Widen(argument));

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return std::nullopt;
    HANDLE inherited[] = {input};
    UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                              nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE,
                                        EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr, nullptr,
                                        &startup.StartupInfo, &process);
    DeleteProcThreadAttributeList(attributes);
    if (!started) return std::nullopt;
    CloseHandle(process.hThread);
    return Handle(process.hProcess);
}

}  // namespace

std::unique_ptr<Pipe> Pipe::ToChild(const std::string& program, const std::vector<std::string>& arguments) {
    const std::wstring name = NewPipeName();
    constexpr DWORD kOpen = PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE;
    constexpr DWORD kMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
    Handle ours(CreateNamedPipeW(name.c_str(), kOpen, kMode, 1, 4096, 4096, 0, nullptr));
    if (!ours) return nullptr;

    SECURITY_ATTRIBUTES inheritable{.nLength = sizeof(SECURITY_ATTRIBUTES), .bInheritHandle = TRUE};
    const Handle theirs(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING,
                                    SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (!theirs) return nullptr;
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(theirs.get(), &mode, nullptr, nullptr);

    std::optional<Handle> child = Spawn(program, arguments, theirs.get());
    return child ? std::make_unique<MessagePipe>(std::move(ours), std::move(*child)) : nullptr;
}

std::unique_ptr<Pipe> Pipe::ToParent() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0);
    return std::make_unique<MessagePipe>(Handle(input), Handle());
}

}  // namespace platform
