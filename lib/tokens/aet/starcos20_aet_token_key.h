#pragma once

#include "lib/pkcs15/native_token_key.h"

namespace tul {

class PKCS15StarCOS20AETToken;

/// A key of the AET layout on StarCOS SPK 2.x, named by its key number. Its certificate lies packed in EF 4300.
class PKCS15StarCOS20TokenKey : public NativePKCS15TokenKey {
public:
    PKCS15StarCOS20TokenKey(PKCS15StarCOS20AETToken& token, const PKCS15KeyInfo& info);

    std::unique_ptr<IKey> Clone() const override;
    /// The first certificate of the key's iD, read once while the token is open.
    Blob GetCertificate() const override;
    void ManageSecurityEnvironment(int32_t usage) override;
    /// The card takes the padding off itself.
    bool NeedsUnpad() const override { return false; }

protected:
    /// From the key's record, where the PuKDF has the key.
    std::unique_ptr<IKey> ReadPublicKey() const override;
    bool IsOfFamily(const PKCS15Token& token) const override;
    std::string_view GenerationPlace() const override { return "PKCS15StarCOS20Token::Generate"; }

private:
    PKCS15StarCOS20AETToken& GetAETToken() const;
};

}  // namespace tul
