#pragma once

#include "lib/pkcs15/pkcs15_token_key.h"

namespace tul {

class P15JCOPAETToken;

/// A key of the AET layout on Java cards. The security environment is set after the user's PIN, with the value that
/// the key holds, if any; signing and deciphering go through the token, and the card takes the padding off what it
/// deciphers.
class P15JCOPAETTokenKey : public PKCS15TokenKey {
public:
    P15JCOPAETTokenKey(P15JCOPAETToken& token, const PKCS15KeyInfo& info);

    std::unique_ptr<IKey> Clone() const override;
    /// The first certificate of the key's iD, read once while the token is open.
    Blob GetCertificate() const override;
    /// With the value that the key holds, where it holds one.
    void VerifyPIN(const Blob& value) override;
    /// Usage 1 is signing, 2 deciphering, any other authentication.
    void ManageSecurityEnvironment(int32_t usage) override;
    Blob SignData(IEMSAAlg& encoder) override;
    Blob SignData(const Blob& hash) override;
    Blob DecryptData(const Blob& cryptogram) override;
    bool NeedsUnpad() const override { return false; }

protected:
    /// From the card's answers for the key number, or from its key record.
    std::unique_ptr<IKey> ReadPublicKey() const override;

private:
    P15JCOPAETToken& GetAETToken() const;
};

}  // namespace tul
