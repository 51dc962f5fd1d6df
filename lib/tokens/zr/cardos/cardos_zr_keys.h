#pragma once

#include "lib/cards/token/ec_token_key.h"
#include "lib/tokens/zr/zr_profile_block_cipher.h"
#include "lib/tokens/zr/zr_profile_key.h"

namespace tul {

class CardOSzrProfile;

/// An RSA key in its DF of a CardOS zr profile. Its security environment names key 01 of the selected DF, for
/// signing and deciphering alike.
class CardOSzrKey : public zrProfileKey {
public:
    void ManageSecurityEnvironment(int32_t usage) override;

protected:
    CardOSzrKey(const char* className, CardOSzrProfile& profile, int32_t usage, uint16_t keyReference, int32_t index,
                bool ecKey = false);

    CardOSzrProfile& GetCardOSProfile() const;

private:
    const char* className_;
    bool ecKey_;
};

class M4zrKey : public CardOSzrKey {
public:
    explicit M4zrKey(CardOSzrProfile& profile, int32_t usage = 0, uint16_t keyReference = 0, int32_t index = 0)
        : CardOSzrKey("M4zrKey", profile, usage, keyReference, index) {}
    std::unique_ptr<IKey> Clone() const override;
};

class V4zrKey : public CardOSzrKey {
public:
    explicit V4zrKey(CardOSzrProfile& profile, int32_t usage = 0, uint16_t keyReference = 0, int32_t index = 0)
        : CardOSzrKey("V4zrKey", profile, usage, keyReference, index) {}
    std::unique_ptr<IKey> Clone() const override;
};

class M4zrECProfile;

/// An EC key of the zr profile on CardOS M4.01a EC. It signs only. A key on the card knows its curve from the card; a
/// new one takes it from Curve or CurveParameters, or is generated on the card's default domain.
class M4zrECKey : public ECTokenKey<CardOSzrKey> {
public:
    explicit M4zrECKey(M4zrECProfile& profile, int32_t usage = 0, uint16_t keyReference = 0, int32_t index = 0);

    std::unique_ptr<IKey> Clone() const override;

    using ECTokenKey::SetParam;
    /// A named curve only if its order is as long as its prime, in whole bytes: "unsupported curve" otherwise.
    void SetParam(KeyParam id, std::string_view value) override;
    void SetParam(KeyParam id, const Blob& value) override;
    using ECTokenKey::GetParam;
    int32_t GetParam(KeyParam id) const override;
    /// The bits of the curve's order, in whole bytes.
    int32_t GetKeySize() const override;

    void Generate(IRNGAlg* generator) override;
    /// Null if the card gives no point.
    IKey* GetPublicKey() const override;
    using ECTokenKey::SignData;
    /// DER SEQUENCE { r, s }.
    Blob SignData(const Blob& hash) override;

private:
    M4zrECProfile& GetECProfile() const;

    ECPGroup curve_;
};

/// A secret key of a CardOS zr profile, as a raw block cipher: the card's cipher is CBC with a zero IV and ISO
/// padding, so an encipherment gives an indicator byte and two blocks, and a decipherment needs a second block that
/// deciphers to the padding.
class CardOSBlockCipher : public zrProfileBlockCipher {
public:
    explicit CardOSBlockCipher(CardOSzrProfile& profile);
    CardOSBlockCipher(CardOSzrProfile& profile, uint16_t keyReference, size_t index);

    std::unique_ptr<IBlockCipher> Clone() const override;
};

}  // namespace tul
