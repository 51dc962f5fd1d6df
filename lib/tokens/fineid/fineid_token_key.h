#pragma once

#include "lib/pkcs15/pkcs15_token_key.h"

namespace tul {

class FinEIDToken;

/// An RSA key in a key file. The one that lies in a DF of its own is the signature key: its KeyParam::Pin is the
/// signature PIN, which it presents before every signature and never as the user PIN.
class FinEIDTokenKey : public PKCS15TokenKey {
public:
    FinEIDTokenKey(FinEIDToken& token, const PKCS15KeyInfo& info);

    std::unique_ptr<IKey> Clone() const override;

    void ManageSecurityEnvironment(int32_t usage) override;
    void VerifyPIN(const Blob& value) override;
    Blob SignData(IEMSAAlg& encoder) override;
    Blob SignData(const Blob& hash) override;

private:
    std::unique_ptr<IKey> ReadPublicKey() const override;
    FinEIDToken& GetFinEIDToken() const;
    bool IsSignatureKey() const;
};

}  // namespace tul
