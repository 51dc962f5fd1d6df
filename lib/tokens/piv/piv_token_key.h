#pragma once

#include "lib/cards/token/token_key.h"
#include "lib/tokens/piv/identifiers.h"

namespace tul {

class PIVToken;

/// The RSA key of a slot, or a retired one. Whatever it has not been told, it reads from the slot's container.
class PIVTokenKey : public TokenKey {
public:
    PIVTokenKey(PIVToken& token, int32_t usage, piv::KeyId id);
    PIVTokenKey(const PIVTokenKey& other);

    std::unique_ptr<IKey> Clone() const override;

    /// With the algorithm that fits the public key, once that is known. The same as KeyParam::KeyNumber.
    piv::KeyId GetKeyId() const;
    /// By default the name of the slot.
    Blob GetLabel() const;
    /// The id that the key shares with its certificate; by default the two bytes of GetKeyId.
    Blob GetKeyReference() const override;
    // Neither changes the card, and an empty value changes nothing.
    void SetLabel(const Blob& label);
    void SetId(const Blob& id);
    /// Takes the label and id that the slot's container now holds; an empty one gives the default.
    void Rename(const Blob& label, const Blob& id);

    Blob GetCertificate() const override;
    void SetCertificate(const Blob& certificate) { certificate_ = certificate; }
    /// Never throws.
    IKey* GetPublicKey() const override;
    void SetPublicKey(const Blob& modulus, const Blob& exponent);
    /// 0 without a public key.
    int32_t GetKeySize() const override;

    using TokenKey::GetParam;
    int32_t GetParam(KeyParam id) const override;

    /// The private-key operation on a block as long as the modulus.
    Blob SignHash(const Blob& block);
    Blob SignData(IEMSAAlg& encoder) override;
    Blob SignData(const Blob& block) override { return SignHash(block); }
    Blob DecryptData(const Blob& cryptogram) override;

private:
    PIVToken& piv_;
    mutable Blob label_;
    mutable Blob id_;
    mutable Blob certificate_;
};

}  // namespace tul
