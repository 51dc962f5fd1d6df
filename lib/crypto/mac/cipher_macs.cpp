/*
 * Computes MACs by chaining a block cipher or by keeping the last block of a running encryption.
 * CipherMACAlg passes input on as blocks to writeBlock and ends the message once through
 * writeLastBlock, which deals with the remainder. CBCMAC and RetailCFBMAC use the output buffer as
 * working space, so it holds intermediate values before Finalize.
 */
#include "lib/crypto/mac/cipher_macs.h"

#include "lib/crypto/words.h"

namespace tul {

void CipherMACAlg::Write(ByteView input) {
    if (final_) throw AlgorithmException("is final", "CipherMACAlg::WriteImpl");
    WriteBlocks(input);
}

void CipherMACAlg::Finalize() {
    if (final_) return;
    writeLastBlock();
    // Set after writeLastBlock, so if that throws, the status stays Open.
    final_ = true;
}

// The base is initialised first, so the block size is read before the cipher is moved away.
CBCMAC::CBCMAC(std::unique_ptr<IBlockCipher> cipher, Blob iv)
    : CipherMACAlg(cipher->GetBlockSize()), cipher_(std::move(cipher)), chain_(std::move(iv)) {
    if (chain_.size() != BlockSize()) throw AlgorithmException("bad size", "CBCMAC::CBCMAC");
}

void CBCMAC::writeBlock(const uint8_t* block) {
    XorBlock(chain_.data(), chain_.data(), block, BlockSize());
    cipher_->Encrypt(chain_.data(), Output().data());
    CopyBlock(chain_.data(), Output().data(), BlockSize());
    hasBlock_ = true;
}

void CBCMAC::writeLastBlock() {
    // hasBlock_ tells an empty message, which needs a block of zeros, from one that ended on a
    // block boundary, which needs nothing more.
    if (!Pending().empty() || !hasBlock_) writeBlock(ZeroFilledBlock().data());
}

RetailCFBMAC::RetailCFBMAC(std::unique_ptr<IBlockCipher> first, std::unique_ptr<IBlockCipher> second, Blob iv)
    : CipherMACAlg(first->GetBlockSize()), first_(std::move(first)), second_(std::move(second)), chain_(std::move(iv)) {
    if (chain_.size() != BlockSize() || second_->GetBlockSize() != BlockSize()) {
        throw AlgorithmException("bad size", "RetailCFBMAC::RetailCFBMAC");
    }
}

void RetailCFBMAC::writeBlock(const uint8_t* block) {
    // The chaining value is enciphered before the message block is mixed in, the reverse of
    // CBCMAC.
    first_->Encrypt(chain_.data(), Output().data());
    XorBlock(Output().data(), Output().data(), block, BlockSize());
    CopyBlock(chain_.data(), Output().data(), BlockSize());
}

void RetailCFBMAC::writeLastBlock() {
    if (!Pending().empty()) {
        const std::span<uint8_t> block = ZeroFilledBlock();
        // With 8-byte blocks and 5 pending bytes, byte 5 becomes 80 and bytes 6 and 7 stay zero.
        block[Pending().size()] = 0x80;
        writeBlock(block.data());
    }
    // For an empty message chain_ is still the IV, so the MAC is the IV enciphered under the
    // second cipher.
    second_->Encrypt(chain_.data(), Output().data());
}

SecretKeyMAC::SecretKeyMAC(Algorithm encryption, const Blob& iv, size_t blockSize)
    : CipherMACAlg(blockSize), encryption_(std::move(encryption)) {
    encryption_.Write(iv);
    KeepLastBlock();
    // Forgets the block that came from the IV, so that writeLastBlock can tell when the message
    // itself gave none.
    lastBlock_.clear();
}

void SecretKeyMAC::writeBlock(const uint8_t* block) {
    encryption_.Write(block, BlockSize());
    KeepLastBlock();
}

void SecretKeyMAC::writeLastBlock() {
    // The remainder goes in without zeros; completing it is left to the encryption.
    encryption_.Write(Pending());
    encryption_.Finalize();
    KeepLastBlock();
    if (lastBlock_.empty()) throw AlgorithmException("bad size", "SecretKeyMAC::writeLastBlock");
    Output() = lastBlock_;
}

// Draining after each write keeps the ciphertext of a long message from piling up.
void SecretKeyMAC::KeepLastBlock() {
    while (encryption_.GetAvailableSize() >= BlockSize()) encryption_.Read(lastBlock_, BlockSize());
}

}  // namespace tul
