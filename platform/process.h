#pragma once

#include <cstdint>
#include <string>

namespace platform {

/// Changes in the child of a fork, by which state that must not be shared with the parent is recognised.
uint64_t ProcessId();

/// The absolute path of the program or shared library that this code is linked into, with links resolved.
std::string OwnBinaryPath();

}  // namespace platform
