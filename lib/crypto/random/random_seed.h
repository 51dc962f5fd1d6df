#pragma once

#include "lib/core/blob.h"

namespace tul {

/// Where the generators get their first state. Both operations throw RuntimeException if the system has no entropy to
/// give: there is no weaker source to fall back on.
struct RandomSeed {
    /// Twenty fresh bytes: the SHA-1 digest of Collect.
    static Blob GetSeed();
    /// Bytes from the system's random source.
    static Blob Collect();
};

}  // namespace tul
