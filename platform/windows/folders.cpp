#include "platform/folders.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include "platform/windows/wide_text.h"

namespace platform {
namespace {

std::string Environment(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return "";
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return Narrow(value);
}

/// A known folder of the system; empty if it has none, as for an account without a profile.
std::string KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path) == S_OK) folder = Narrow(path);
    CoTaskMemFree(path);
    return folder;
}

}  // namespace

std::string HomeFolder() {
    return KnownFolder(FOLDERID_Profile);
}

// The machine's data lie in ProgramData, the user's in the local, not roaming, application data: keys stay on the
// machine that made them.
std::string DataFolder(Scope scope) {
    if (const std::string root = Environment(L"KELVARIN_ROOT"); !root.empty()) {
        return scope == Scope::Machine ? root : root + "\\user";
    }
    const std::string base = KnownFolder(scope == Scope::Machine ? FOLDERID_ProgramData : FOLDERID_LocalAppData);
    return base.empty() ? "" : base + "\\kelvarin";
}

}  // namespace platform
