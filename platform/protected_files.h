#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/accounts.h"

namespace platform {

// Files that hold one account's secrets: a folder that only the account may enter, and files that only it may read.
// Links are never followed, so a planted link cannot move a write or a deletion elsewhere. An owner of null is the
// account of the process.

/// Creates the folder, or accepts an existing one that is no link and keeps its rights. `shared` folders can be read
/// by everyone.
[[nodiscard]] bool CreateProtectedFolder(const std::string& path, const Account* owner, bool shared = false);

/// Gives the file this content in one step, as ReplaceFileContent does, owned by the owner and readable by it alone
/// (by everyone in a shared folder).
[[nodiscard]] bool ReplaceProtectedFile(const std::string& path, std::span<const uint8_t> content, const Account* owner,
                                        bool shared = false);

/// The SID text of the account that owns the folder or file; nothing for a link or a missing path.
std::optional<std::string> OwnerOf(const std::string& path);

/// The names of the regular files, or of the folders, directly in the folder, in byte order. Links are left out.
std::vector<std::string> ListFolder(const std::string& path, bool folders);

/// Removes a file, or an empty folder; links themselves, never what they point at.
bool RemovePath(const std::string& path);

/// The whole content of a regular file that is no link.
std::optional<std::vector<uint8_t>> ReadProtectedFile(const std::string& path);

/// Holds an exclusive lock on a folder against other processes, until it is destroyed. Waits for the lock.
class FolderLock {
public:
    explicit FolderLock(const std::string& path);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    /// False if the folder could not be opened or locked.
    bool Held() const { return handle_ != kNone; }

private:
    static constexpr intptr_t kNone = -1;
    /// What the system locks through: a descriptor or a handle, whichever its calls take; kNone while none is held.
    intptr_t handle_ = kNone;
};

}  // namespace platform
