#pragma once

#include "lib/crypto/emsa/encoding.h"

namespace tul {

/// The RSA encoding of TLS 1.0 (RFC 2246, 4.7): the MD5 and the SHA-1 digest in a PKCS#1 block of type 1.
/// It has no settings, and ignores every parameter that is given as a text or an int.
class TLS_EMSA final : public Encoding<IEMSAAlg> {
public:
    TLS_EMSA();
    TLS_EMSA(const TLS_EMSA& other);

    void Write(ByteView input) override;
    /// Throws LogicalException if the block is too short.
    void Finalize() override;
    AlgorithmStatus GetStatus() const override { return md5_->GetStatus(); }

    std::unique_ptr<IEMSAAlg> Clone() const override { return tulnew<TLS_EMSA>(*this); }
    void Import(const Blob&) override {}
    Blob Export() const override { return {}; }
    Factory<IEMSAAlg> GetCreatePointer() const override { return &Create<IEMSAAlg, TLS_EMSA>; }

    using Encoding::SetParam;
    void SetParam(KeyParam, std::string_view) override {}
    void SetParam(KeyParam, int32_t) override {}

private:
    void ResetHash() override;

    std::unique_ptr<IHashAlg> md5_;
    std::unique_ptr<IHashAlg> sha1_;
};

}  // namespace tul
