#pragma once

#include "lib/crypto/block_in_alg.h"
#include "lib/crypto/block_out_alg.h"
#include "lib/crypto/mode/chaining.h"
#include "lib/crypto/padding/padding.h"

namespace tul::bc {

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

class ModeEncAlg : public ModeAlg {
public:
    ModeEncAlg(const Chaining& chaining, std::unique_ptr<IBlockCipher> cipher, std::unique_ptr<IPadding> padding,
               const Blob& iv);

    /// A second call throws if the input was not a whole number of blocks.
    void Finalize() override { writeLastBlock(); }

private:
    void writeLastBlock() override;
};

class ModeDecAlg : public ModeAlg {
public:
    ModeDecAlg(const Chaining& chaining, std::unique_ptr<IBlockCipher> cipher, std::unique_ptr<IPadding> padding);

    /// If the input ends too early or the padding is wrong, it throws and the algorithm stays open.
    void Finalize() override;

private:
    void writeLastBlock() override { Fail("unexpected", "writeLastBlock"); }
};

template <const ModeDescription& kMode>
struct EncAlg final : ModeEncAlg {
    /// Only ECB does without an IV.
    EncAlg(std::unique_ptr<IBlockCipher> cipher, std::unique_ptr<IPadding> padding, const Blob& iv = {})
        : ModeEncAlg(kMode.encryption, std::move(cipher), std::move(padding), iv) {}
};

template <const ModeDescription& kMode>
struct DecAlg final : ModeDecAlg {
    DecAlg(std::unique_ptr<IBlockCipher> cipher, std::unique_ptr<IPadding> padding)
        : ModeDecAlg(kMode.decryption, std::move(cipher), std::move(padding)) {}
};

using ECBEncAlg = EncAlg<kEcb>;
using ECBDecAlg = DecAlg<kEcb>;
using CBCEncAlg = EncAlg<kCbc>;
using CBCDecAlg = DecAlg<kCbc>;
using CFBEncAlg = EncAlg<kCfb>;
using CFBDecAlg = DecAlg<kCfb>;
using OFBEncAlg = EncAlg<kOfb>;
using OFBDecAlg = DecAlg<kOfb>;
using CTREncAlg = EncAlg<kCtr>;
using CTRDecAlg = DecAlg<kCtr>;

}  // namespace tul::bc
