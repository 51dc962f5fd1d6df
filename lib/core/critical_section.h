#pragma once

#include <mutex>

namespace tul {

/// The lock that shared objects embed. The thread that holds it may enter it again.
using CriticalSection = std::recursive_mutex;

using Lock = std::lock_guard<CriticalSection>;

}  // namespace tul
