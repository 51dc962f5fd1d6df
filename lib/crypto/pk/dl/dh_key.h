#pragma once

#include "lib/crypto/pk/agreement_key.h"
#include "lib/crypto/pk/dl/dl_key.h"

namespace tul {

/// A Diffie-Hellman key in memory, with domains of 512 to 8192 bits. It also signs with DSA, and its verifier validates
/// the domain first.
class DHKey final : public AgreementKey<DLKey> {
public:
    DHKey();
    /// See Import.
    explicit DHKey(const Blob& encoded);

    std::unique_ptr<IKey> Clone() const override { return tulnew<DHKey>(*this); }
    /// Reads PKCS#8, with the parameters p, g and q, or the library's own form.
    void Import(const Blob& encoded) override;
    Blob Export(KeyExportType type) const override;
    Factory<IKey> GetCreatePointer() const override { return &Create<IKey, DHKey>; }

    using AgreementKey::SetParam;
    void SetParam(KeyParam id, int32_t value) override;

private:
    Blob SharedValue(const Blob& peer) const override;
    std::unique_ptr<IAlgorithm> CreateVerifier(const Blob& signature) const override;
};

inline constexpr Factory<IKey> CreateDHKey = &Create<IKey, DHKey>;

}  // namespace tul
