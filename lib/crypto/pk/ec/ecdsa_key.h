#pragma once

#include "lib/crypto/pk/ec/ec_key.h"

namespace tul {

/// An ECDSA key in memory. KeyParam::PublicKey reads as the compressed point.
class ECDSAKey final : public ECKey {
public:
    ECDSAKey();

    std::unique_ptr<IKey> Clone() const override { return tulnew<ECDSAKey>(*this); }
    /// Reads PKCS#8 or the library's own form.
    void Import(const Blob& encoded) override;
    /// Throws KeyException for Secret, and for Private or PKCS8 without a d.
    Blob Export(KeyExportType type) const override;
    Factory<IKey> GetCreatePointer() const override { return &Create<IKey, ECDSAKey>; }
};

inline constexpr Factory<IKey> CreateECDSAKey = &Create<IKey, ECDSAKey>;

/// An EC-GDSA key in memory: like an ECDSA key, but with Q = G / d and without a PKCS#8 form.
class ECGDSAKey final : public ECKey {
public:
    ECGDSAKey();

    std::unique_ptr<IKey> Clone() const override { return tulnew<ECGDSAKey>(*this); }
    void Import(const Blob& encoded) override;
    Blob Export(KeyExportType type) const override { return ExportSignatureKey(type); }
    Factory<IKey> GetCreatePointer() const override { return &Create<IKey, ECGDSAKey>; }

private:
    Integer PublicFactor() const override { return privateValue_.InverseMod(Curve()->GetOrder()); }
    std::unique_ptr<IAlgorithm> CreateSigner(pk::Nonce nonce) const override;
    std::unique_ptr<IAlgorithm> CreateVerifier(const Blob& signature) const override;
};

inline constexpr Factory<IKey> CreateECGDSAKey = &Create<IKey, ECGDSAKey>;

}  // namespace tul
