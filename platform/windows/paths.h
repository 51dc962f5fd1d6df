#pragma once

#include <string_view>

namespace platform {

/// "C:\..." or "\\server\...": a path that no current directory or search order completes.
inline bool IsAbsolutePath(std::string_view path) {
    const bool drive = path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' &&
                       (path[2] == '\\' || path[2] == '/');
    return drive || path.starts_with("\\\\");
}

}  // namespace platform
