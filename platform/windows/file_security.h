#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/accounts.h"

namespace platform {

struct CloseHandleOf {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
/// An open file or folder, closed with its owner; null for none.
using Handle = std::unique_ptr<void, CloseHandleOf>;

/// The rights that a protected folder or file is made with: its owner alone has access, and in a shared one everyone
/// may also read. They are the object's own, whatever the folder above would pass on.
class FileSecurity {
public:
    /// An owner of null is the account of the process. Nothing for an owner whose SID text names no SID.
    static std::optional<FileSecurity> For(const Account* owner, bool shared, bool folder);

    SECURITY_ATTRIBUTES* Attributes() {
        attributes_ = {sizeof attributes_, descriptor_.get(), FALSE};
        return &attributes_;
    }

private:
    struct Free {
        void operator()(void* memory) const { LocalFree(memory); }
    };
    explicit FileSecurity(void* descriptor) : descriptor_(descriptor) {}

    std::unique_ptr<void, Free> descriptor_;
    SECURITY_ATTRIBUTES attributes_{};
};

/// The SID text of the account of the process.
std::optional<std::string> ProcessSid();

/// Writes the content to a new file beside `path` with these rights and puts it in place of `path` in one step. A
/// folder or a reparse point at `path` is not replaced.
[[nodiscard]] bool ReplaceWithFile(const std::string& path, std::span<const uint8_t> content, FileSecurity& security);

/// Creates the folder with these rights, or accepts an existing folder that is no reparse point.
[[nodiscard]] bool CreateFolderWith(const std::string& path, FileSecurity& security);

}  // namespace platform
