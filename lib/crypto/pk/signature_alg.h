#pragma once

#include "lib/crypto/emsa/emsa.h"
#include "lib/crypto/single_out_alg.h"

namespace tul::pk {

/// An algorithm whose input streams into a signature encoding.
class SignatureAlg : public SingleOutAlg<> {
public:
    void Write(ByteView input) final { encoder_->Write(input); }

protected:
    explicit SignatureAlg(std::unique_ptr<IEMSAAlg> encoder) : encoder_(std::move(encoder)) {}

    IEMSAAlg& Encoder() const { return *encoder_; }

    /// Ends the message and returns its encoding.
    Blob FinishEncoding() {
        encoder_->Finalize();
        Blob encoded;
        encoder_->Read(encoded, 0);
        return encoded;
    }

private:
    std::unique_ptr<IEMSAAlg> encoder_;
};

/// Its output is the signature.
class Signer : public SignatureAlg {
public:
    void Finalize() final { SetOutput(Sign(FinishEncoding())); }
    AlgorithmStatus GetStatus() const final { return Encoder().GetStatus(); }

protected:
    using SignatureAlg::SignatureAlg;

    virtual Blob Sign(const Blob& encoded) = 0;
};

/// Its status is BadSignature until Finalize has found the signature good. Finalize may also throw for a signature
/// that is bad, so a caller accepts nothing but the status Verified.
class Verifier : public SignatureAlg {
public:
    void Finalize() final {
        verified_ = false;
        verified_ = Verify(FinishEncoding());
    }
    AlgorithmStatus GetStatus() const final {
        return verified_ ? AlgorithmStatus::Verified : AlgorithmStatus::BadSignature;
    }

protected:
    using SignatureAlg::SignatureAlg;

    virtual bool Verify(const Blob& encoded) = 0;

private:
    bool verified_ = false;
};

}  // namespace tul::pk
