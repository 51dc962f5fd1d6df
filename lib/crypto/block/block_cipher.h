#pragma once

#include "lib/core/registry.h"
#include "lib/crypto/raw_cipher.h"

namespace tul {

/// A keyed permutation of blocks, computed in software or on a card.
class IBlockCipher : public IRawCipher<IBlockCipher> {
public:
    /// Each reads one block and writes one block; `in` and `out` may be the same.
    virtual void Encrypt(const uint8_t* in, uint8_t* out) const = 0;
    virtual void Decrypt(const uint8_t* in, uint8_t* out) const = 0;
    virtual size_t GetBlockSize() const = 0;
};

struct BlockCipherReg : NameRegistry<IBlockCipher> {
    /// A cipher without a key.
    static std::unique_ptr<IBlockCipher> CreateBlockCipher(std::string_view name) {
        return CreateByName(name, "BlockCipherReg::CreateBlockCipher");
    }
};

}  // namespace tul
