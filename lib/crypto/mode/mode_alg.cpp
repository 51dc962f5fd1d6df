/*
 * Runs a mode's step over streamed input and handles the two ends of the stream, the IV and the
 * padding. Write collects whole blocks, writeBlock passes each through the step with the shared
 * chain_, and Finalize settles the last block and sets final_. The encryptor knows its IV from the
 * start and emits it first, while the decryptor fills chain_ from its first block.
 */
#include "lib/crypto/mode/mode_alg.h"

#include "lib/crypto/padding/block_paddings.h"

namespace tul::bc {

// Bases are initialised before members, so the block size is read while `cipher` still owns its
// object.
ModeAlg::ModeAlg(const Chaining& chaining, std::unique_ptr<IBlockCipher> cipher, std::unique_ptr<IPadding> padding)
    : BlockInAlg(cipher->GetBlockSize()),
      chaining_(chaining),
      cipher_(std::move(cipher)),
      padding_(std::move(padding)) {}

void ModeAlg::writeBlock(const uint8_t* block) {
    if (final_) Fail("is final", "writeBlock");
    // The first block of a decryptor ends here as the IV and yields no output. An encryptor with
    // an IV has filled chain_ in its constructor and does not take this path.
    if (chaining_.hasIV && chain_.empty()) return chain_.assign(block, block + BlockSize());
    Produce(BlockSize(), [&](uint8_t* out) { chaining_.step(*cipher_, chain_, block, out); });
}

void ModeAlg::Fail(const char* what, const char* operation) const {
    throw AlgorithmException(what, WhereText(chaining_.className, operation));
}

ModeEncAlg::ModeEncAlg(const Chaining& chaining, std::unique_ptr<IBlockCipher> cipher,
                       std::unique_ptr<IPadding> padding, const Blob& iv)
    : ModeAlg(chaining, std::move(cipher), std::move(padding)) {
    if (!chaining.hasIV) return;
    if (iv.size() != BlockSize()) Fail("bad iv size", chaining.className);
    chain_ = iv;
    Produce(iv.size(), [&](uint8_t* out) { std::copy(iv.begin(), iv.end(), out); });
}

void ModeEncAlg::writeLastBlock() {
    if (final_) {
        if (!Pending().empty()) Fail("is final", "writeLastBlock");
        return;
    }
    // Pending input is padded even when it is empty: with 16-byte blocks and PKCS5, 32 bytes of
    // input gain a whole third block of the value 16.
    if (!IsNoPad(*padding_)) {
        Blob last(Pending());
        padding_->Pad(last, BlockSize());
        // Some paddings do not fill to exactly one block; X509Pad, for example, makes 17 bytes for
        // a block size of 16.
        if (last.size() != BlockSize()) Fail("bad data size", "writeLastBlock");
        writeBlock(last.data());
    }
    // Set only now, because writeBlock refuses any block once final_ is true.
    final_ = true;
}

ModeDecAlg::ModeDecAlg(const Chaining& chaining, std::unique_ptr<IBlockCipher> cipher,
                       std::unique_ptr<IPadding> padding)
    : ModeAlg(chaining, std::move(cipher), std::move(padding)) {
    // The padding can be recognised only once the input has ended, so the newest block of output
    // must stay within reach until then.
    if (!IsNoPad(*padding_)) HoldBack(BlockSize());
}

void ModeDecAlg::Finalize() {
    if (final_) return;
    if (!IsNoPad(*padding_)) {
        // Unpad works on a copy, so a padding error leaves the held-back block and final_
        // untouched. Input that consists of the IV alone has produced no block and is refused as
        // well.
        Blob last(HeldBack());
        if (last.empty() || !Pending().empty()) Fail("bad input format", "Finalize");
        padding_->Unpad(last);
        ReplaceHeldBack(last);
    }
    final_ = true;
}

}  // namespace tul::bc
