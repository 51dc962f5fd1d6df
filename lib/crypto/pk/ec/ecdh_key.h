#pragma once

#include "lib/crypto/pk/agreement_key.h"
#include "lib/crypto/pk/ec/ec_key.h"

namespace tul {

/// An elliptic-curve Diffie-Hellman key in memory, which also signs with ECDSA. KeyParam::PublicKey reads as the
/// uncompressed point.
class ECDHKey final : public AgreementKey<ECKey> {
public:
    ECDHKey();

    std::unique_ptr<IKey> Clone() const override { return tulnew<ECDHKey>(*this); }
    /// Reads PKCS#8 or the library's own form.
    void Import(const Blob& encoded) override;
    /// Throws KeyException for PKCS8 without a d. An unknown type gives nothing. The own form of a key without a public
    /// value ends after the curve, like that of its parameters, even where the type asks for d.
    Blob Export(KeyExportType type) const override;
    Factory<IKey> GetCreatePointer() const override { return &Create<IKey, ECDHKey>; }

private:
    Blob SharedValue(const Blob& peer) const override;
};

inline constexpr Factory<IKey> CreateECDHKey = &Create<IKey, ECDHKey>;

}  // namespace tul
