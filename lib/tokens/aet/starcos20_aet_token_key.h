#pragma once

#include "lib/pkcs15/pkcs15_token_key.h"

namespace tul {

class PKCS15StarCOS20AETToken;

/// A key of the AET layout on StarCOS SPK 2.x, named by its key number. Its certificate lies packed in EF 4300.
class PKCS15StarCOS20TokenKey : public PKCS15TokenKey {
public:
    PKCS15StarCOS20TokenKey(PKCS15StarCOS20AETToken& token, const PKCS15KeyInfo& info);

    std::unique_ptr<IKey> Clone() const override;
    /// Read anew each time, from the first certificate of the key's iD.
    Blob GetCertificate() const override;
    void ManageSecurityEnvironment(int32_t usage) override;
    /// A new pair on the token, after the PIN that the key holds, if any; its label and iD are a new UUID. A key of no
    /// usage becomes one that signs and decrypts.
    void Generate(IRNGAlg* generator) override;
    /// The card takes the padding off itself.
    bool NeedsUnpad() const override { return false; }

protected:
    /// From the key's record, where the PuKDF has the key.
    std::unique_ptr<IKey> ReadPublicKey() const override;

private:
    PKCS15StarCOS20AETToken& GetAETToken() const;
};

}  // namespace tul
