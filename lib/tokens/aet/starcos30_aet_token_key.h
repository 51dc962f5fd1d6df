#pragma once

#include "lib/pkcs15/native_token_key.h"

namespace tul {

class PKCS15StarCOS30AETToken;

/// A key of the AET layout on STARCOS 3.0, named by its reference. It signs by INTERNAL AUTHENTICATE and deciphers
/// through the token; its public key is read from the pair's public-key EF.
class P15StarCOS30TokenKey : public NativePKCS15TokenKey {
public:
    using NativePKCS15TokenKey::NativePKCS15TokenKey;

    std::unique_ptr<IKey> Clone() const override;
    /// The first certificate of the key's iD, read once while the token is open.
    Blob GetCertificate() const override;
    /// Template A4 for signing, B8 for any other use.
    void ManageSecurityEnvironment(int32_t usage) override;
    using NativePKCS15TokenKey::SignData;
    Blob SignData(IEMSAAlg& encoder) override;
    Blob SignData(const Blob& digestInfo) override;
    Blob DecryptData(const Blob& cryptogram) override;

protected:
    std::unique_ptr<IKey> ReadPublicKey() const override;
    bool IsOfFamily(const PKCS15Token& token) const override;
    std::string_view GenerationPlace() const override { return "PKCS15StarCOS30Token::Generate"; }

private:
    PKCS15StarCOS30AETToken& GetAETToken() const;
};

}  // namespace tul
