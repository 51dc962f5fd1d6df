#pragma once

#include <functional>

#include "lib/cards/encoding/info_records.h"
#include "lib/cards/token/token_key.h"

namespace tul {

class zrProfile;

/// A private key of a zr profile, which finds its certificate, its public key and its container in the records. A
/// variant adds Clone and ManageSecurityEnvironment. With the index 0 the key is not on the card yet. Whatever reads
/// the key's records first makes its application the profile's current one.
class zrProfileKey : public TokenKey {
public:
    /// The application of the profile that holds the key; 0 on a card with one.
    virtual uint8_t GetApplication() const { return 0; }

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
    /// Another family's token may own the key; then it has no directory to work in.
    zrProfileKey(SCardToken& token, int32_t usage, uint16_t keyReference, int32_t index);

    /// Null if the token is of another family.
    zrProfile* FindProfile() const;
    /// Throws "bad token." there if the token is of another family.
    zrProfile& GetProfile(std::string_view where = "zrProfileKey::GetParam") const;
    /// The profile, with the key's application current.
    zrProfile& EnterProfile(std::string_view where = "zrProfileKey::GetParam") const;
    /// How a variant generates a pair; it returns the index of the private key.
    using PairGenerator = std::function<size_t(const PrivateKeyInfoRecord&, const PublicKeyInfoRecord&)>;
    /// Generate, for a CKK_ type. An EC key only signs. Without a generator, the profile's for the type.
    void GeneratePair(uint32_t keyType, std::string_view where, const PairGenerator& generate = {});

    int32_t index_;
};

}  // namespace tul
