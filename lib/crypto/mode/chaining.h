#pragma once

#include "lib/crypto/block/block_cipher.h"

namespace tul::bc {

/// One direction of one mode.
struct Chaining {
    const char* className;
    /// Turns one block into another and advances `chain`, a block that starts as the IV.
    void (*step)(const IBlockCipher& cipher, std::span<uint8_t> chain, const uint8_t* in, uint8_t* out);
    bool hasIV = true;
};

/// All that tells one mode from another.
struct ModeDescription {
    const char* className;
    Chaining encryption;
    Chaining decryption;
};

/// The modes of NIST SP 800-38A. The feedback of CFB and the counter of CTR are a whole block.
extern const ModeDescription kEcb, kCbc, kCfb, kOfb, kCtr;

}  // namespace tul::bc
