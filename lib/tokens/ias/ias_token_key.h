#pragma once

#include "lib/cards/token/token_algorithms.h"
#include "lib/pkcs15/pkcs15_token_key.h"

namespace tul {

class IASToken;

/// An RSA key in security data objects. A KeyParam::Pin is verified before every use; without one, the user must be
/// logged in.
class IASTokenKey : public PKCS15TokenKey {
public:
    IASTokenKey(IASToken& token, const PKCS15KeyInfo& info);

    std::unique_ptr<IKey> Clone() const override;

    using PKCS15TokenKey::CreateAlgorithm;
    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode) const override;

    void ManageSecurityEnvironment(int32_t usage) override;
    void VerifyPIN(const Blob& value) override;
    /// What the card can't or may not sign as such is signed by INTERNAL AUTHENTICATE.
    Blob SignData(IEMSAAlg& encoder) override;
    Blob SignData(const Blob& hash) override;
    Blob DecryptData(const Blob& cryptogram) override;
    bool NeedsUnpad() const override { return false; }

private:
    std::unique_ptr<IKey> ReadPublicKey() const override;
    IASToken& GetIASToken() const;

    void SetEnvironment(std::string_view header, uint8_t algorithm);
    Blob SignEncoded(const IEMSAAlg& encoder, const Blob& encoded);
    Blob ComputeDigitalSignature(const Blob& data);
    Blob InternalAuthenticate(const IEMSAAlg& encoder, const Blob& encoded);
    Blob Run(std::string_view header, const Blob& data, std::string_view error, std::string_view where);
};

/// Signs with an IASTokenKey, which takes all it needs from the encoder.
class IASTokenSignAlg : public TokenSignAlg {
public:
    using TokenSignAlg::TokenSignAlg;
};

}  // namespace tul
