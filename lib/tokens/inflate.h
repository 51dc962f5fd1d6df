#pragma once

#include <optional>

#include "lib/core/blob.h"

namespace tul {

/// What surrounds the compressed data.
enum class DeflateFraming {
    Raw,   ///< RFC 1951
    Zlib,  ///< RFC 1950
    Gzip,  ///< RFC 1952
};

/// The most that a value from a card may inflate to.
inline constexpr size_t kMaxInflatedSize = 64 * 1024;

/// Nothing if the stream is damaged or cut, fails its check values, or holds more than that. What follows it is
/// ignored.
std::optional<Blob> Inflate(ByteView compressed, DeflateFraming framing);

/// The same for a gzip member or, if the data do not begin like one, a raw stream.
std::optional<Blob> GunzipMemory(ByteView compressed);

}  // namespace tul
