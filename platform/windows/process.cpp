#include "platform/process.h"

#include <windows.h>

#include <filesystem>

#include "platform/windows/wide_text.h"

namespace platform {
namespace {

std::string FindOwnBinary() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&FindOwnBinary), &module);
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (size == 0) return {};
        if (size < path.size()) {
            path.resize(size);
            break;
        }
        path.resize(path.size() * 2);
    }
    return Narrow(path);
}

std::string InstallFolder() {
    return Narrow(std::filesystem::path(Widen(OwnBinaryPath())).parent_path().parent_path().wstring());
}

}  // namespace

uint64_t ProcessId() {
    return GetCurrentProcessId();
}

std::string OwnBinaryPath() {
    static const std::string& path = *new std::string(FindOwnBinary());
    return path;
}

std::string InstalledProgram(std::string_view name) {
    return InstallFolder() + "\\bin\\" + std::string(name) + ".exe";
}

std::string InstalledLibrary(std::string_view name) {
    return InstallFolder() + "\\lib\\" + std::string(name) + ".dll";
}

std::string InstalledResource(std::string_view name) {
    return InstallFolder() + "\\share\\" + std::string(name);
}

bool HasDisplay() {
    // A service's window station shows no window.
    USEROBJECTFLAGS flags{};
    HWINSTA station = GetProcessWindowStation();
    return station && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
           (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace platform
