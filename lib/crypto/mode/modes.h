/*
 * Makes a mode class out of each chaining description at compile time. The description is a
 * template argument, so an object stores nothing of it, and each mode is a type of its own that
 * creates the matching bc::EncAlg and bc::DecAlg. Cipher and padding pass through to the
 * algorithm, which owns them from then on.
 */
#pragma once

#include "lib/crypto/mode/block_cipher_mode.h"
#include "lib/crypto/mode/mode_alg.h"
#include "lib/crypto/without_settings.h"

namespace tul {

/// A mode has no state: it only makes its two algorithms.
template <const bc::ModeDescription& kMode>
class BlockCipherMode final : public WithoutSettings<IBlockCipherMode> {
public:
    BlockCipherMode() : WithoutSettings({.className = kMode.className, .parameterText = "bad parameter"}) {}

    std::unique_ptr<IBlockCipherMode> Clone() const override { return tulnew<BlockCipherMode>(); }

    // Anything but an empty state is refused, as a mode has nothing to restore.
    void Import(const Blob& state) override {
        if (!state.empty()) throw AlgorithmException("bad data size", WhereText(kMode.className, "import"));
    }

    std::unique_ptr<IAlgorithm> CreateEncAlg(std::unique_ptr<IBlockCipher> cipher, std::unique_ptr<IPadding> padding,
                                             const Blob& iv) const override {
        // The block size is read here because the next line gives the cipher away. ECB gets the
        // block of zeros too, but its encryptor ignores it.
        const Blob start = iv.empty() ? Blob(cipher->GetBlockSize()) : iv;
        return tulnew<bc::EncAlg<kMode>>(std::move(cipher), std::move(padding), start);
    }

    std::unique_ptr<IAlgorithm> CreateDecAlg(std::unique_ptr<IBlockCipher> cipher,
                                             std::unique_ptr<IPadding> padding) const override {
        return tulnew<bc::DecAlg<kMode>>(std::move(cipher), std::move(padding));
    }

    // The pointer makes an object of this same instantiation, so it keeps the mode.
    Factory<IBlockCipherMode> GetCreatePointer() const override { return Create<IBlockCipherMode, BlockCipherMode>; }
};

using ECBMode = BlockCipherMode<bc::kEcb>;
using CBCMode = BlockCipherMode<bc::kCbc>;
using CFBMode = BlockCipherMode<bc::kCfb>;
using OFBMode = BlockCipherMode<bc::kOfb>;
using CTRMode = BlockCipherMode<bc::kCtr>;

}  // namespace tul
