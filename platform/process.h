#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

/// Changes in the child of a fork, by which state that must not be shared with the parent is recognised.
uint64_t ProcessId();

/// The absolute path of the program or shared library that this code is linked into, with links resolved.
std::string OwnBinaryPath();

// The product's files lie side by side in bin/, lib/ and share/ of one folder, in a build as in an installation. These
// give absolute paths in the folder of the running code. Programs and libraries go by their names without a suffix.

std::string InstalledProgram(std::string_view name);
std::string InstalledLibrary(std::string_view name);
std::string InstalledResource(std::string_view name);

/// Whether a window can be shown at all.
bool HasDisplay();

}  // namespace platform
