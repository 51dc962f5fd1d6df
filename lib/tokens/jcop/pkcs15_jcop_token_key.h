#pragma once

#include "lib/pkcs15/pkcs15_token_key.h"

namespace tul {

class PKCS15JCOPToken;

/// An RSA key in a slot of the applet.
class PKCS15JCOPTokenKey : public PKCS15TokenKey {
public:
    PKCS15JCOPTokenKey(PKCS15JCOPToken& token, const PKCS15KeyInfo& info);

    std::unique_ptr<IKey> Clone() const override;
    void ManageSecurityEnvironment(int32_t usage) override;

protected:
    std::unique_ptr<IKey> ReadPublicKey() const override;
    PKCS15JCOPToken& GetJCOPToken() const;
};

/// An EC key in a slot of the applet. Its signing algorithm takes the hash, not the message.
class PKCS15JCOPTokenECCKey : public PKCS15JCOPTokenKey {
public:
    PKCS15JCOPTokenECCKey(PKCS15JCOPToken& token, const PKCS15KeyInfo& info);

    std::unique_ptr<IKey> Clone() const override;

    using PKCS15JCOPTokenKey::GetParam;
    int32_t GetParam(KeyParam id) const override;
    /// The size of the curve's field. Throws without a public key.
    int32_t GetKeySize() const override;

    using PKCS15JCOPTokenKey::CreateAlgorithm;
    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode) const override;
    Blob SignData(IEMSAAlg& encoder) override;
    Blob SignData(const Blob& hash) override;

private:
    std::unique_ptr<IKey> ReadPublicKey() const override;
};

}  // namespace tul
