/*
 * Works out where settings, data and runtime files belong. A root folder from the environment goes
 * before everything else. Otherwise the machine has a fixed folder, and the user one below an XDG
 * variable or, without that, below the home folder. An empty string means that no place was found.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

/// Empty in a program that runs with more rights than its caller, whose environment is not to be trusted.
std::string Environment(const char* name) {
    const char* value = secure_getenv(name);
    return value ? value : "";
}

std::string Home() {
    if (std::string home = Environment("HOME"); home.starts_with('/')) return home;
    passwd account{};
    passwd* found = nullptr;
    char strings[4096];
    // If the lookup fails or the entry outgrows the buffer, found stays null and home is empty.
    getpwuid_r(geteuid(), &account, strings, sizeof strings, &found);
    return found ? found->pw_dir : "";
}

std::string Folder(Scope scope, const char* ofMachine, const char* xdgVariable, const char* belowHome) {
    if (const std::string root = Environment("KELVARIN_ROOT"); !root.empty()) {
        // A root of /tmp/k gives /tmp/k for the machine and /tmp/k/user for the user.
        return scope == Scope::Machine ? root : root + "/user";
    }
    if (scope == Scope::Machine) return ofMachine;
    // A relative path is passed over as if the variable were not set.
    if (const std::string base = Environment(xdgVariable); base.starts_with('/')) return base + "/kelvarin";
    const std::string home = Home();
    return home.empty() ? "" : home + belowHome;
}

}  // namespace

std::string HomeFolder() {
    return Home();
}

std::string SettingsFolder(Scope scope) {
    return Folder(scope, KELVARIN_SETTINGS_FOLDER, "XDG_CONFIG_HOME", "/.config/kelvarin");
}

std::string DataFolder(Scope scope) {
    return Folder(scope, "/var/lib/kelvarin", "XDG_DATA_HOME", "/.local/share/kelvarin");
}

std::string RuntimeFolder() {
    const std::string folder = Folder(Scope::User, "", "XDG_RUNTIME_DIR", "/.cache/kelvarin");
    return folder.empty() ? "" : folder + "/run";
}

}  // namespace platform
