#pragma once

#include "sim/core/bytes.h"

namespace sim {

/// The frame around a deflate stream: RFC 1950 (zlib) or RFC 1952 (gzip).
enum class Frame { Zlib, Gzip };

/// The data compressed as well as zlib can.
Bytes Compress(ByteView data, Frame frame);

}  // namespace sim
