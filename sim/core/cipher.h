#pragma once

#include "sim/core/bytes.h"

namespace sim {

/// `Des` is DES, two-key or three-key TripleDES, by the length of the key.
enum class Cipher { Des, Aes };
enum class Direction { Decrypt, Encrypt };

inline constexpr size_t kDesBlockSize = 8;

bool IsKeySize(Cipher cipher, size_t size);

/// Without padding: data that is not whole blocks refuses the command with `sw::WrongLength`.
Bytes Ecb(Cipher cipher, Direction direction, ByteView key, ByteView data);
/// As `Ecb`. An empty `iv` is a block of zeros.
Bytes Cbc(Cipher cipher, Direction direction, ByteView key, ByteView data, ByteView iv = {});

/// ISO 9797-1 padding method 2, to whole DES blocks.
Bytes Pad(ByteView data);
/// Takes that padding off again. Refuses data without it with `sw::WrongData`.
Bytes Unpad(ByteView padded);
/// ISO 9797-1 MAC algorithm 1 with TripleDES, over `Pad(data)`.
Bytes FullMac(ByteView key, ByteView data, ByteView iv = {});
/// ISO 9797-1 MAC algorithm 3 with DES, over `Pad(data)`.
Bytes RetailMac(ByteView key, ByteView data, ByteView iv = {});

Bytes RandomBytes(size_t count);

}  // namespace sim
