#pragma once

#include "lib/crypto/block/block_cipher.h"
#include "lib/crypto/block_in_alg.h"
#include "lib/crypto/block_out_alg.h"
#include "lib/crypto/padding/padding.h"

namespace tul::bc {

/// One direction of one mode.
struct Chaining {
    const char* className;
    /// Turns one block into another and advances `chain`, a block that starts as the IV.
    void (*step)(const IBlockCipher& cipher, std::span<uint8_t> chain, const uint8_t* in, uint8_t* out);
    bool hasIV = true;
};

/// The streaming algorithm of a mode; see IBlockCipherMode for what it does with the IV and the last block.
class ModeAlg : public BlockOutAlg, protected BlockInAlg {
public:
    /// After Finalize, input that completes a block is an AlgorithmException.
    void Write(ByteView input) final { WriteBlocks(input); }
    AlgorithmStatus GetStatus() const final { return final_ ? AlgorithmStatus::Finalized : AlgorithmStatus::Open; }

protected:
    ModeAlg(const Chaining& chaining, std::unique_ptr<IBlockCipher> cipher, std::unique_ptr<IPadding> padding);

    void writeBlock(const uint8_t* block) final;
    [[noreturn]] void Fail(const char* what, const char* operation) const;

    const Chaining chaining_;
    const std::unique_ptr<IBlockCipher> cipher_;
    const std::unique_ptr<IPadding> padding_;
    Blob chain_;  ///< empty until the IV is known
    bool final_ = false;
};

class ModeEncAlg final : public ModeAlg {
public:
    ModeEncAlg(const Chaining& chaining, std::unique_ptr<IBlockCipher> cipher, std::unique_ptr<IPadding> padding,
               const Blob& iv);

    /// A second call throws if the input was not a whole number of blocks.
    void Finalize() override { writeLastBlock(); }

private:
    void writeLastBlock() override;
};

class ModeDecAlg final : public ModeAlg {
public:
    ModeDecAlg(const Chaining& chaining, std::unique_ptr<IBlockCipher> cipher, std::unique_ptr<IPadding> padding);

    /// If the input ends too early or the padding is wrong, it throws and the algorithm stays open.
    void Finalize() override;

private:
    void writeLastBlock() override { Fail("unexpected", "writeLastBlock"); }
};

}  // namespace tul::bc
