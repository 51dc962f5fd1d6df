#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

enum class ReadableBy { Owner, Everyone };

/// Creates a folder and those above it. Folders that exist keep their rights.
[[nodiscard]] bool CreateFolders(const std::string& path, ReadableBy readers);

/// Gives the file this content in one step that outlasts a crash: a reader sees all of the old content or all of the
/// new. After a failure the old file is untouched.
[[nodiscard]] bool ReplaceFileContent(const std::string& path, std::span<const uint8_t> content, ReadableBy readers);

[[nodiscard]] inline bool ReplaceFileContent(const std::string& path, std::string_view text, ReadableBy readers) {
    return ReplaceFileContent(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, readers);
}

}  // namespace platform
