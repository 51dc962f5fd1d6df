#pragma once

#include <string>

namespace platform {

/// Whom a setting or a stored file belongs to.
enum class Scope { User, Machine };

// Paths are UTF-8 throughout. The folders need not exist. A user without a home has none: the path is empty.
// With KELVARIN_ROOT set, the machine's folders are that folder and the user's are its subfolder "user".

/// Where settings.ini lies: etc/kelvarin of the installation (/usr/local/etc/kelvarin by default) or
/// ~/.config/kelvarin.
std::string SettingsFolder(Scope scope);

/// Where the stores lie: /var/lib/kelvarin or ~/.local/share/kelvarin.
std::string DataFolder(Scope scope);

/// The user's home folder; empty for a user without one.
std::string HomeFolder();

/// Where the user's sockets and lock files lie.
std::string RuntimeFolder();

}  // namespace platform
