#pragma once

#include "lib/crypto/block/block_cipher.h"
#include "lib/crypto/block_in_alg.h"
#include "lib/crypto/single_out_alg.h"

namespace tul {

/// A MAC of one cipher block, for one message. The output is there from the start, but is the MAC only after Finalize.
class CipherMACAlg : public SingleOutAlg<>, protected BlockInAlg {
public:
    void Write(ByteView input) final;
    /// Only the first call has an effect.
    void Finalize() final;
    AlgorithmStatus GetStatus() const final { return final_ ? AlgorithmStatus::Finalized : AlgorithmStatus::Open; }

protected:
    explicit CipherMACAlg(size_t blockSize) : BlockInAlg(blockSize) { SetOutput(Blob(blockSize)); }

private:
    bool final_ = false;
};

/// The CBC-MAC from a given IV (ISO/IEC 9797-1, algorithm 1 with padding method 1): zeros complete the last block, and
/// the empty message counts as one block of zeros.
class CBCMAC final : public CipherMACAlg {
public:
    CBCMAC(std::unique_ptr<IBlockCipher> cipher, Blob iv);

private:
    void writeBlock(const uint8_t* block) override;
    void writeLastBlock() override;

    std::unique_ptr<IBlockCipher> cipher_;
    Blob chain_;
    bool hasBlock_ = false;
};

/// Chains by cipher feedback under the first cipher and enciphers the result under the second.
///
/// With DES and TripleDES this is ISO/IEC 9797-1 algorithm 3, except that it starts from the enciphered IV and that
/// only an incomplete last block is padded (80, then zeros). So it is not the retail MAC of GlobalPlatform.
class RetailCFBMAC final : public CipherMACAlg {
public:
    RetailCFBMAC(std::unique_ptr<IBlockCipher> first, std::unique_ptr<IBlockCipher> second, Blob iv);

private:
    void writeBlock(const uint8_t* block) override;
    void writeLastBlock() override;

    std::unique_ptr<IBlockCipher> first_;
    std::unique_ptr<IBlockCipher> second_;
    Blob chain_;
};

/// The last block of what an encryption makes of the IV, which may be empty, followed by the message. In CBC the
/// chaining therefore starts from the enciphered IV. Finalize throws if the message gives no block at all.
class SecretKeyMAC final : public CipherMACAlg {
public:
    SecretKeyMAC(Algorithm encryption, const Blob& iv, size_t blockSize);

private:
    void writeBlock(const uint8_t* block) override;
    void writeLastBlock() override;
    void KeepLastBlock();

    Algorithm encryption_;
    Blob lastBlock_;
};

}  // namespace tul
