/*
 * Writes files, probes where they would go and adjusts the extensions of their names.
 */
#include "manager/certificates/output_file.h"

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The char8_t string tells the library that the bytes are UTF-8; plain chars would be read in the
// platform's own encoding.
fs::path NativePath(std::string_view path) {
    return std::u8string(path.begin(), path.end());
}

/// With its dot; 0 if there is no extension.
size_t ExtensionLength(std::string_view path) {
    // Only the last part of the path counts, so the dot in "a.b/c" starts no extension.
    const std::u8string name = NativePath(path).filename().u8string();
    const size_t dot = name.rfind(u8'.');
    // A dot at the very end counts as none: "a.txt" gives 4, "a." gives 0.
    return dot == name.npos || dot + 1 == name.size() ? 0 : name.size() - dot;
}

}  // namespace

bool WriteBlobFile(std::string_view path, tul::ByteView data) {
    std::ofstream file(NativePath(path), std::ios::binary);
    file << tul::AsText(data);
    // Closing flushes the buffer, so a failure of the last write still shows in fail().
    file.close();
    return !file.fail();
}

OutputFileState ProbeOutputFile(std::string_view path) {
    const fs::path file = NativePath(path);
    std::error_code ignored;
    if (fs::is_regular_file(file, ignored)) {
        // Append mode tests for write access without truncating the file.
        return std::ofstream(file, std::ios::app) ? OutputFileState::Replaceable : OutputFileState::WriteProtected;
    }
    const bool hasFolder = !file.has_parent_path() || fs::is_directory(file.parent_path(), ignored);
    return hasFolder ? OutputFileState::New : OutputFileState::NoFolder;
}

bool HasShortFolderPart(std::string_view path) {
    constexpr size_t kDriveLength = 2;
    return NativePath(path).parent_path().u8string().size() <= kDriveLength;
}

std::string WithDefaultExtension(std::string_view path, std::string_view extension) {
    return std::string(path).append(ExtensionLength(path) == 0 ? extension : "");
}

std::string WithExtensionReplaced(std::string_view path, std::string_view extension) {
    const size_t length = ExtensionLength(path);
    return std::string(path.substr(0, path.size() - length)).append(length == 0 ? "" : extension);
}
