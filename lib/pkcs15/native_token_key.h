#pragma once

#include "lib/pkcs15/pkcs15_token_key.h"

namespace tul {

/// The key of a PKCS#15 token on a native card OS, whose family may have the token generate a pair for it. The family
/// chooses the key for the card and reads its public key.
class NativePKCS15TokenKey : public PKCS15TokenKey {
public:
    using PKCS15TokenKey::PKCS15TokenKey;

    /// Has the token generate an RSA pair of the size set on the key, with a new UUID as its label and iD, for what the
    /// key's usage allows: both for a key without a usage, which then has both. The PIN value set on the key is
    /// verified first. The token lists a key of its own for the pair.
    void Generate(IRNGAlg* generator) override;

protected:
    /// Whether the key's token is one that Generate can use; else it throws "bad token." in the name of `where`.
    virtual bool IsOfFamily(const PKCS15Token& token) const = 0;
    virtual std::string_view GenerationPlace() const = 0;
};

}  // namespace tul
