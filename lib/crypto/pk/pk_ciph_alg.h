#pragma once

#include "lib/crypto/single_out_alg.h"

namespace tul::pk {

/// A public-key cipher: it collects its whole input, which the first successful Finalize turns into the output.
class PKCiphAlg : public SingleOutAlg<> {
public:
    /// Throws AlgorithmException after Finalize, or if the input would pass its limit.
    void Write(ByteView input) final;
    void Finalize() final;
    AlgorithmStatus GetStatus() const final { return status_; }

protected:
    /// A limit of 0 is none.
    explicit PKCiphAlg(size_t inputLimit);

    /// The output for the collected input.
    virtual Blob finalizeImpl(const Blob& input) = 0;

private:
    size_t inputLimit_;
    Blob input_;
    AlgorithmStatus status_ = AlgorithmStatus::Open;
};

}  // namespace tul::pk
