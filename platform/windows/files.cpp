#include "platform/files.h"

#include <windows.h>

#include "platform/windows/file_security.h"
#include "platform/windows/wide_text.h"

namespace platform {

bool CreateFolders(const std::string& path, ReadableBy readers) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;

    const size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos && separator > 0) {
        const std::string parent = path.substr(0, separator);
        // A drive, "C:", is no folder to make; nor is the root of a share, which exists if the share does.
        const bool root = parent.size() == 2 && parent[1] == ':';
        if (!root && !parent.ends_with('\\') && !parent.ends_with('/') && !CreateFolders(parent, readers)) {
            return false;
        }
    }
    std::optional<FileSecurity> security = FileSecurity::For(nullptr, readers == ReadableBy::Everyone, true);
    return security && CreateFolderWith(path, *security);
}

bool ReplaceFileContent(const std::string& path, std::span<const uint8_t> content, ReadableBy readers) {
    std::optional<FileSecurity> security = FileSecurity::For(nullptr, readers == ReadableBy::Everyone, false);
    return security && ReplaceWithFile(path, content, *security);
}

}  // namespace platform
