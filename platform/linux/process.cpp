/*
 * Finds the binary that contains this code, be it a program or a shared library, and derives the
 * paths of installed programs, libraries and resources from it. The path is resolved once and kept
 * for the life of the process.
 */
#include "platform/process.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace platform {
namespace {

std::string FindOwnBinary() {
    Dl_info info{};
    link_map* binary = nullptr;
    dladdr1(reinterpret_cast<void*>(&FindOwnBinary), &info, reinterpret_cast<void**>(&binary), RTLD_DL_LINKMAP);
    // The dynamic linker gives the main program an empty name, so a name here means a library.
    const bool isLibrary = binary && *binary->l_name;
    std::error_code error;
    return std::filesystem::canonical(isLibrary ? binary->l_name : "/proc/self/exe", error);
}

// Found while loading: a library may be named relative to a working directory that changes later.
const std::string& ownBinaryAtLoad [[maybe_unused]] = OwnBinaryPath();

std::string InstallFolder() {
    // Two levels up: /opt/k/lib/a.so gives /opt/k.
    return std::filesystem::path(OwnBinaryPath()).parent_path().parent_path();
}

}  // namespace

uint64_t ProcessId() {
    return getpid();
}

std::string OwnBinaryPath() {
    // Whichever call comes first sets the path, even one made by a static initializer elsewhere.
    static const std::string& path = *new std::string(FindOwnBinary());
    return path;
}

std::string InstalledProgram(std::string_view name) {
    return InstallFolder() + "/bin/" + std::string(name);
}

std::string InstalledLibrary(std::string_view name) {
    return InstallFolder() + "/lib/" + std::string(name) + ".so";
}

std::string InstalledResource(std::string_view name) {
    return InstallFolder() + "/share/" + std::string(name);
}

bool HasDisplay() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        // A variable that is set but empty counts as no display.
        if (const char* value = secure_getenv(variable); value && *value) return true;
    }
    return false;
}

}  // namespace platform
