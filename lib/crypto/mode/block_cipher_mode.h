#pragma once

#include "lib/core/algorithm.h"
#include "lib/crypto/block/block_cipher.h"
#include "lib/crypto/padding/padding.h"

namespace tul {

/// A way of chaining cipher blocks, and the factory of the algorithms that do so.
///
/// The IV travels with the data: in every mode but ECB the encryptor's first output block is the IV, and the decryptor
/// takes it from its first input block. All modes work on whole blocks. With "NOPAD" an incomplete last block is
/// dropped without an error; with any other padding the decryptor withholds its last block until Finalize.
class IBlockCipherMode : public IParameters {
public:
    virtual std::unique_ptr<IBlockCipherMode> Clone() const = 0;
    virtual void Import(const Blob& state) = 0;
    virtual Blob Export() const = 0;

    /// An empty IV stands for a block of zeros; any other size but a block's is an AlgorithmException. ECB ignores it.
    virtual std::unique_ptr<IAlgorithm> CreateEncAlg(std::unique_ptr<IBlockCipher> cipher,
                                                     std::unique_ptr<IPadding> padding, const Blob& iv) const = 0;
    virtual std::unique_ptr<IAlgorithm> CreateDecAlg(std::unique_ptr<IBlockCipher> cipher,
                                                     std::unique_ptr<IPadding> padding) const = 0;

    virtual Factory<IBlockCipherMode> GetCreatePointer() const = 0;
};

struct BlockCipherModeReg : NameRegistry<IBlockCipherMode> {
    static std::unique_ptr<IBlockCipherMode> CreateBlockCipherMode(std::string_view name) {
        return CreateByName(name, "BlockCipherModeReg::CreateBlockCipherMode");
    }
};

}  // namespace tul
