/*
 * Creates chains of folders and replaces files in one step. New content is written, given its mode
 * and synced under a temporary name beside the target, so that the rename shows readers either the
 * old file or the complete new one.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/linux/descriptor.h"

namespace platform {

namespace fs = std::filesystem;

bool CreateFolders(const std::string& path, ReadableBy readers) {
    std::error_code error;
    if (path.empty()) return false;
    if (fs::is_directory(path, error)) return true;

    const std::string parent = fs::path(path).parent_path();
    // With only /a there, a call for /a/b/c first makes /a/b, with the same rights.
    if (!parent.empty() && parent != path && !CreateFolders(parent, readers)) return false;
    const mode_t mode = readers == ReadableBy::Owner ? 0700 : 0755;
    // Another process may have made the folder meanwhile, which is a success too.
    if (mkdir(path.c_str(), mode) != 0) return fs::is_directory(path, error);
    return chmod(path.c_str(), mode) == 0;  // whatever the umask
}

bool ReplaceFileContent(const std::string& path, std::span<const uint8_t> content, ReadableBy readers) {
    std::string temporary = path + ".XXXXXX";
    const Descriptor file(mkostemp(temporary.data(), O_CLOEXEC));
    if (!file) return false;

    if (!file.WriteAll(content) || fchmod(file.get(), readers == ReadableBy::Owner ? 0600 : 0644) != 0 ||
        fsync(file.get()) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }

    const fs::path parent = fs::path(path).parent_path() / ".";
    // The rename itself lasts through a power cut once its folder is synced.
    if (const Descriptor folder{open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}) fsync(folder.get());
    return true;
}

}  // namespace platform
