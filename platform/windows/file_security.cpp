#include "platform/windows/file_security.h"

#include <sddl.h>

#include <atomic>
#include <vector>

#include "platform/windows/wide_text.h"

namespace platform {
namespace {

/// The SID text in the system's own spelling; nothing for a text that is no SID. What goes into a security
/// descriptor's text must be a SID and nothing else.
std::optional<std::wstring> CanonicalSid(const std::string& text) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(Widen(text).c_str(), &sid)) return std::nullopt;
    LPWSTR canonical = nullptr;
    const bool converted = ConvertSidToStringSidW(sid, &canonical);
    LocalFree(sid);
    if (!converted) return std::nullopt;
    std::wstring result(canonical);
    LocalFree(canonical);
    return result;
}

/// Whether the path names a folder or a reparse point, which a file is never put in place of.
bool IsFolderOrLink(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0;
}

bool WriteAll(HANDLE file, std::span<const uint8_t> content) {
    while (!content.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size(), 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file, content.data(), chunk, &written, nullptr) || written == 0) return false;
        content = content.subspan(written);
    }
    return true;
}

/// A new file beside `path` that no other process has opened, and its name.
Handle CreateTemporaryBeside(const std::wstring& path, FileSecurity& security, std::wstring& name) {
    static std::atomic<uint32_t> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const uint64_t unique = (static_cast<uint64_t>(GetCurrentProcessId()) << 32) | counter.fetch_add(1);
        name = path + L"." + std::to_wstring(unique) + L".tmp";
        const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, security.Attributes(), CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE) return Handle(file);
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return nullptr;
}

}  // namespace

std::optional<FileSecurity> FileSecurity::For(const Account* owner, bool shared, bool folder) {
    const std::optional<std::string> ownerText = owner ? std::optional(owner->sid) : ProcessSid();
    if (!ownerText) return std::nullopt;
    const std::optional<std::wstring> sid = CanonicalSid(*ownerText);
    if (!sid) return std::nullopt;
    // Folders pass the same rights on to what is made in them; "P" keeps what lies above from adding any.
    const std::wstring inherit = folder ? L"OICI" : L"";
    std::wstring text = L"O:" + *sid + L"D:P(A;" + inherit + L";FA;;;" + *sid + L")";
    if (shared) text += L"(A;" + inherit + L";" + (folder ? L"FRFX" : L"FR") + L";;;WD)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return std::nullopt;
    }
    return FileSecurity(descriptor);
}

std::optional<std::string> ProcessSid() {
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return std::nullopt;
    const Handle token(opened);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<uint8_t> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::nullopt;
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        return std::nullopt;
    }
    std::string result = Narrow(text);
    LocalFree(text);
    return result;
}

bool ReplaceWithFile(const std::string& path, std::span<const uint8_t> content, FileSecurity& security) {
    const std::wstring target = Widen(path);
    if (target.empty() || IsFolderOrLink(target)) return false;
    std::wstring temporary;
    Handle file = CreateTemporaryBeside(target, security, temporary);
    if (!file) return false;
    const bool written = WriteAll(file.get(), content) && FlushFileBuffers(file.get());
    file.reset();
    if (!written || IsFolderOrLink(target) ||
        !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

bool CreateFolderWith(const std::string& path, FileSecurity& security) {
    const std::wstring folder = Widen(path);
    if (folder.empty()) return false;
    if (CreateDirectoryW(folder.c_str(), security.Attributes())) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    const DWORD attributes = GetFileAttributesW(folder.c_str());  // an existing folder keeps its rights
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace platform
