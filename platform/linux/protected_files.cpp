/*
 * Manages files and folders whose owner and mode matter. Accounts come in as SIDs, are turned into
 * uids for the system calls, and go out as SIDs again. New files are completed under a temporary
 * name before they take their place, and existing folders are left as they are. FolderLock lets
 * processes that use it on the same folder take turns.
 */
#include "platform/protected_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/linux/account_ids.h"
#include "platform/linux/descriptor.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// O_NOFOLLOW refuses a link in the last part of a path; links further up are still followed.
constexpr int kNoLinks = O_NOFOLLOW | O_CLOEXEC;

/// The uid that the file is to belong to; nothing for an owner that names no account.
std::optional<uid_t> OwnerId(const Account* owner) {
    // No owner stands for the user that the process acts as.
    if (!owner) return geteuid();
    return UserOfSid(owner->sid);
}

bool SetOwner(int fd, uid_t uid) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return false;
    if (status.st_uid == uid) return true;
    // The -1 leaves the group alone. Giving a file to another user takes a privilege, so this
    // fails in an ordinary process.
    return fchown(fd, uid, static_cast<gid_t>(-1)) == 0;
}

bool SyncFolderOf(const std::string& path) {
    // For a bare file name the parent is empty, and the dot makes it the working directory.
    const fs::path parent = fs::path(path).parent_path() / ".";
    const Descriptor folder{open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    return folder && fsync(folder.get()) == 0;
}

}  // namespace

bool CreateProtectedFolder(const std::string& path, const Account* owner, bool shared) {
    const std::optional<uid_t> uid = OwnerId(owner);
    if (!uid || path.empty()) return false;
    const mode_t mode = shared ? 0755 : 0700;
    const bool made = mkdir(path.c_str(), mode) == 0;
    if (!made && errno != EEXIST) return false;
    // mkdir reports EEXIST for a file or a link as well; those fail to open here.
    const Descriptor folder{open(path.c_str(), O_RDONLY | O_DIRECTORY | kNoLinks)};
    if (!folder) return false;
    if (!made) return true;  // an existing folder keeps its rights
    // The umask may have cleared bits of the mode given to mkdir, so it is set again. The owner
    // comes last, because giving the folder away can cost the right to change its mode.
    return fchmod(folder.get(), mode) == 0 && SetOwner(folder.get(), *uid);
}

bool ReplaceProtectedFile(const std::string& path, std::span<const uint8_t> content, const Account* owner,
                          bool shared) {
    const std::optional<uid_t> uid = OwnerId(owner);
    if (!uid) return false;
    std::string temporary = path + ".XXXXXX";
    const Descriptor file(mkostemp(temporary.data(), O_CLOEXEC));
    if (!file) return false;
    struct stat target {};
    // A missing target is fine, but a link, a folder or a device is not replaced.
    const bool replacesLink = lstat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode);
    // The order matters: content, mode and owner are complete and synced before the rename makes
    // them visible. mkostemp creates the file with 0600, so nothing is open to others before
    // fchmod.
    if (replacesLink || !file.WriteAll(content) || fchmod(file.get(), shared ? 0644 : 0600) != 0 ||
        !SetOwner(file.get(), *uid) || fsync(file.get()) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    SyncFolderOf(path);
    return true;
}

std::optional<std::string> OwnerOf(const std::string& path) {
    struct stat status {};
    // A link has an owner of its own, which says nothing about its target.
    if (lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) return std::nullopt;
    return SidOfUser(status.st_uid);
}

std::vector<std::string> ListFolder(const std::string& path, bool folders) {
    std::vector<std::string> names;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | kNoLinks);
    if (fd < 0) return names;
    // On success the stream owns fd, and closedir closes it; after a failure it must be closed by
    // hand.
    DIR* listing = fdopendir(fd);
    if (!listing) {
        close(fd);
        return names;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat status {};
        if (fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Links are not followed, so they count as neither kind and are left out.
        if (folders ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode)) names.push_back(name);
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

bool RemovePath(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return false;
    // rmdir takes only an empty folder, so one with content stays and gives false.
    return (S_ISDIR(status.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str())) == 0;
}

std::optional<std::vector<uint8_t>> ReadProtectedFile(const std::string& path) {
    const Descriptor file{open(path.c_str(), O_RDONLY | kNoLinks)};
    struct stat status {};
    // The type is asked of the open file, so what is checked is what is read.
    if (!file || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::optional<std::string> content = file.ReadAll();
    if (!content) return std::nullopt;
    return std::vector<uint8_t>(content->begin(), content->end());
}

FolderLock::FolderLock(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | kNoLinks);
    if (fd < 0) return;
    // Waits as long as another holds the lock; a signal just starts the wait again.
    while (flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        close(fd);
        return;
    }
    handle_ = fd;
}

FolderLock::~FolderLock() {
    // Closing the descriptor also gives up the lock.
    if (Held()) close(static_cast<int>(handle_));
}

}  // namespace platform
