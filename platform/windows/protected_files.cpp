#include "platform/protected_files.h"

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>

#include "platform/windows/file_security.h"
#include "platform/windows/wide_text.h"

// A reparse point (a symbolic link, a junction, a mount point) counts as a link: it is opened as itself, never as what
// it points at.

namespace platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

/// The file or folder itself, never what a reparse point names; null if it cannot be opened.
Handle OpenItself(const std::string& path, DWORD access, DWORD share) {
    const HANDLE handle = CreateFileW(Widen(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

/// The attributes of an open file or folder; INVALID_FILE_ATTRIBUTES if they cannot be read.
DWORD AttributesOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    return GetFileInformationByHandle(handle, &information) ? information.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

bool IsLink(DWORD attributes) {
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsFolder(DWORD attributes) {
    return !IsLink(attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsRegularFile(DWORD attributes) {
    return !IsLink(attributes) && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace

bool CreateProtectedFolder(const std::string& path, const Account* owner, bool shared) {
    std::optional<FileSecurity> security = FileSecurity::For(owner, shared, true);
    return security && CreateFolderWith(path, *security);
}

bool ReplaceProtectedFile(const std::string& path, std::span<const uint8_t> content, const Account* owner,
                          bool shared) {
    std::optional<FileSecurity> security = FileSecurity::For(owner, shared, false);
    return security && ReplaceWithFile(path, content, *security);
}

std::optional<std::string> OwnerOf(const std::string& path) {
    // Through a handle of the item itself, so that a reparse point cannot answer for what it names.
    const Handle item = OpenItself(path, READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll);
    if (!item || IsLink(AttributesOf(item.get()))) return std::nullopt;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(item.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    LPWSTR text = nullptr;
    std::optional<std::string> sid;
    if (owner && ConvertSidToStringSidW(owner, &text)) {
        sid = Narrow(text);
        LocalFree(text);
    }
    LocalFree(descriptor);
    return sid;
}

std::vector<std::string> ListFolder(const std::string& path, bool folders) {
    std::vector<std::string> names;
    // Held without FILE_SHARE_DELETE, the folder cannot be swapped for another while it is listed.
    const Handle folder = OpenItself(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!folder || !IsFolder(AttributesOf(folder.get()))) return names;
    WIN32_FIND_DATAW entry{};
    const HANDLE listing =
        FindFirstFileExW((Widen(path) + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (listing == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring_view name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        if (folders ? IsFolder(entry.dwFileAttributes) : IsRegularFile(entry.dwFileAttributes)) {
            names.push_back(Narrow(name));
        }
    } while (FindNextFileW(listing, &entry));
    FindClose(listing);
    std::sort(names.begin(), names.end());
    return names;
}

bool RemovePath(const std::string& path) {
    const std::wstring wide = Widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // Both remove a reparse point itself: a link to a folder is a folder's entry, a link to a file a file's.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str());
}

std::optional<std::vector<uint8_t>> ReadProtectedFile(const std::string& path) {
    const Handle file = OpenItself(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
    if (!file || !IsRegularFile(AttributesOf(file.get())) || GetFileType(file.get()) != FILE_TYPE_DISK) {
        return std::nullopt;
    }
    std::vector<uint8_t> content;
    uint8_t chunk[65536];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr)) return std::nullopt;
        if (read == 0) return content;
        content.insert(content.end(), chunk, chunk + read);
    }
}

// A folder takes no byte-range lock, so the lock lies on the file "folder.lock" in it, made with the folder's rights.
FolderLock::FolderLock(const std::string& path) {
    const Handle folder = OpenItself(path, FILE_READ_ATTRIBUTES, kShareAll);
    if (!folder || !IsFolder(AttributesOf(folder.get()))) return;
    const HANDLE file = CreateFileW(Widen(path + "\\folder.lock").c_str(), GENERIC_READ, kShareAll, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    OVERLAPPED start{};
    if (!IsRegularFile(AttributesOf(file)) || !LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &start)) {
        CloseHandle(file);
        return;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
}

FolderLock::~FolderLock() {
    if (Held()) CloseHandle(reinterpret_cast<HANDLE>(handle_));  // which ends the lock
}

}  // namespace platform
