#pragma once

#include "lib/core/blob.h"

/// DES as secure messaging uses it. A key of 8 bytes is single DES, one of 16 or 24 is TripleDES. Data are whole
/// blocks: nothing here pads by itself, and no output begins with the IV. An empty IV is all zeros.
namespace tul::des {

inline constexpr size_t kBlockSize = 8;

/// Two or three single keys.
inline bool IsTripleDESKey(const Blob& key) {
    return key.size() == 16 || key.size() == 24;
}

/// Padding method 2 of ISO 9797-1: 80, then zeros up to the end of the block.
Blob Pad(Blob data);

/// Zeros up to the end of the block; nothing when the data end on one.
Blob ZeroPad(Blob data);

Blob EncryptEcb(const Blob& key, const Blob& blocks);
Blob EncryptCbc(const Blob& key, const Blob& blocks, const Blob& iv = {});
Blob DecryptEcb(const Blob& key, const Blob& blocks);
Blob DecryptCbc(const Blob& key, const Blob& blocks, const Blob& iv = {});

/// MAC algorithm 1 of ISO 9797-1: the last block of the CBC encryption.
Blob CbcMac(const Blob& key, const Blob& blocks, const Blob& iv = {});

/// MAC algorithm 3: single DES under the first 8 bytes of the key, and the whole key for the last block.
Blob RetailMac(const Blob& key, const Blob& blocks, const Blob& iv = {});

}  // namespace tul::des
