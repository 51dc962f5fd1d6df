#pragma once

#include "lib/cards/token/token_key.h"

namespace tul {

class zrProfile;

/// A private key of a zr profile, which finds its certificate, its public key and its container in the records. A
/// variant adds Clone and ManageSecurityEnvironment. With the index 0 the key is not on the card yet.
class zrProfileKey : public TokenKey {
public:
    using TokenKey::SetParam;
    /// DirectoryIndex can be set only while it is 0.
    void SetParam(KeyParam id, int32_t value) override;
    /// Also DirectoryIndex and IsDefaultContainer.
    int32_t GetParam(KeyParam id) const override;
    /// Also Identifier, and ContainerName, which throws for a key without a container.
    void GetParam(KeyParam id, Blob& value) const override;

    /// The id of its info record.
    Blob GetKeyReference() const override;
    /// The first one with the key's id.
    Blob GetCertificate() const override;
    /// From the card or, failing that, from the certificate.
    IKey* GetPublicKey() const override;

    /// Makes an RSA pair on the card, with a new UUID as label and id. The token lists a key of its own for it.
    void Generate(IRNGAlg* generator) override;

protected:
    zrProfileKey(zrProfile& profile, int32_t usage, uint16_t keyReference, int32_t index);

    zrProfile& GetProfile() const;
    /// Generate, for a CKK_ type. An EC key only signs.
    void GeneratePair(uint32_t keyType, std::string_view where);

    int32_t index_;
};

}  // namespace tul
