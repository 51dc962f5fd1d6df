#pragma once

#include "lib/cards/token/token_key.h"
#include "lib/core/message_signature.h"
#include "lib/crypto/padding/padding.h"
#include "lib/crypto/pk/pk_ciph_alg.h"

// The streaming face of the keys on a card. Each algorithm owns a copy of its key, and goes to the card in Finalize.

namespace tul {

/// Hashes and encodes a message as the key's parameters say, and has the card sign the block.
class TokenSignAlg : public SingleOutAlg<> {
public:
    explicit TokenSignAlg(std::unique_ptr<TokenKey> key);

    void Write(ByteView input) override { encoder_->Write(input); }
    void Finalize() override;
    AlgorithmStatus GetStatus() const override { return encoder_->GetStatus(); }

protected:
    TokenKey& GetKey() { return *key_; }

private:
    const std::unique_ptr<TokenKey> key_;
    const std::unique_ptr<IEMSAAlg> encoder_;
};

/// Has the card sign the hash value that is written to it. It always counts as open.
class TokenSignECCAlg : public SingleOutAlg<>, public SignsHashValue {
public:
    explicit TokenSignECCAlg(std::unique_ptr<TokenKey> key) : key_(std::move(key)) {}

    void Write(ByteView input) override { Output().append(input); }
    void Finalize() override { SetOutput(key_->SignData(Output())); }
    AlgorithmStatus GetStatus() const override { return AlgorithmStatus::Open; }

private:
    const std::unique_ptr<TokenKey> key_;
};

/// Has the card decipher one block, and removes the key's padding if the card leaves it.
class TokenDecAlg : public pk::PKCiphAlg {
public:
    explicit TokenDecAlg(std::unique_ptr<TokenKey> key);

private:
    Blob finalizeImpl(const Blob& input) override;

    const std::unique_ptr<TokenKey> key_;
    const size_t modulusLength_;
    const std::unique_ptr<IPadding> padding_;
};

}  // namespace tul
