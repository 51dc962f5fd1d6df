#pragma once

#include "lib/cards/token/ec_token_key.h"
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

/// An EC key in a slot of the applet.
class PKCS15JCOPTokenECCKey : public ECTokenKey<PKCS15JCOPTokenKey> {
public:
    PKCS15JCOPTokenECCKey(PKCS15JCOPToken& token, const PKCS15KeyInfo& info)
        : ECTokenKey("PKCS15JCOPTokenECCKey", token, info) {}

    std::unique_ptr<IKey> Clone() const override;
    /// The size of the curve's field. Throws without a public key.
    int32_t GetKeySize() const override;

    using ECTokenKey::SignData;
    Blob SignData(const Blob& hash) override;

private:
    std::unique_ptr<IKey> ReadPublicKey() const override;
};

}  // namespace tul
