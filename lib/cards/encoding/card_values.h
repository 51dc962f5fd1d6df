#pragma once

#include "lib/core/blob.h"

namespace tul {

/// Whether all bytes lie in 20 to 40 or 5A to 7A, which leaves out the letters A to Y. It decides which key identifiers
/// applications see, so widening it would rename their keys.
bool IsPrintableBlob(ByteView bytes);

/// The big-endian value of one, two or four bytes; 0 for any other size.
uint32_t blob2uint(ByteView bytes);

/// The current time as YYYYMMDDHHMMSSZ.
Blob GetGeneralizedTimeNow();
/// The fourteen digits YYYYMMDDhhmmss of the local time.
Blob GetLocalTimeDigits();

}  // namespace tul
