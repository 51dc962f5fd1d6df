#pragma once

#include "lib/crypto/pk/dl/dl_key.h"

namespace tul {

/// A DSA key in memory. It makes domains of 512 to 1024 bits, and works with larger ones that it is given.
class DSAKey final : public DLKey {
public:
    DSAKey();

    std::unique_ptr<IKey> Clone() const override { return tulnew<DSAKey>(*this); }
    /// Reads PKCS#8 or the library's own form.
    void Import(const Blob& encoded) override;
    /// Secret, or an unknown type, gives the parameters.
    Blob Export(KeyExportType type) const override;
    Factory<IKey> GetCreatePointer() const override { return &Create<IKey, DSAKey>; }

    using DLKey::GetParam;
    using DLKey::SetParam;
    void SetParam(KeyParam id, int32_t value) override;
    void SetParam(KeyParam id, const Blob& value) override;
    int32_t GetParam(KeyParam id) const override;

private:
    std::unique_ptr<IAlgorithm> CreateVerifier(const Blob& signature) const override;
};

inline constexpr Factory<IKey> CreateDSAKey = &Create<IKey, DSAKey>;

}  // namespace tul
