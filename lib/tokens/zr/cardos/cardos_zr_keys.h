#pragma once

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
    CardOSzrKey(const char* className, CardOSzrProfile& profile, int32_t usage, uint16_t keyReference, int32_t index);

private:
    const char* className_;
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
