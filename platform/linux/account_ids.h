#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The SID text of a Linux account is that of the well-known Unix-user authority: S-1-22-1- and the uid.

std::string SidOfUser(uid_t uid);
/// Nothing for a text that names no uid.
std::optional<uid_t> UserOfSid(std::string_view sid);

}  // namespace platform
