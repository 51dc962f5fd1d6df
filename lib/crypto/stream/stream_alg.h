#pragma once

#include "lib/crypto/block_out_alg.h"
#include "lib/crypto/stream/stream_cipher.h"

namespace tul {

/// Runs its input through a stream cipher. What is written can be read at once; Finalize only ends the input.
class StreamAlg final : public BlockOutAlg {
public:
    explicit StreamAlg(std::unique_ptr<IStreamCipher> cipher) : cipher_(std::move(cipher)) {}

    void Write(ByteView input) override;
    void Finalize() override { status_ = AlgorithmStatus::Finalized; }
    AlgorithmStatus GetStatus() const override { return status_; }

private:
    std::unique_ptr<IStreamCipher> cipher_;
    AlgorithmStatus status_ = AlgorithmStatus::Open;
};

}  // namespace tul
