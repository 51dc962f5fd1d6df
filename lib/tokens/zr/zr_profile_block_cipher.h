#pragma once

#include "lib/cards/token/described_secret_key.h"
#include "lib/cards/token/on_card_cipher.h"

namespace tul {

class zrProfile;

/// The cipher of a secret key in a zr profile.
class zrProfileBlockCipher : public OnCardBlockCipher {
public:
    /// For a key that is not stored yet.
    explicit zrProfileBlockCipher(zrProfile& profile, CipherDialect dialect = {});
    /// For a stored key. If its info record can't be read, it counts as one with blocks and a key of 8 bytes.
    zrProfileBlockCipher(zrProfile& profile, uint16_t keyReference, size_t index, CipherDialect dialect = {});

    std::unique_ptr<IBlockCipher> Clone() const override;
    void SetKeyInfo(const BlockCipherKeyInfoRecord& keyInfo) { keyInfo_ = keyInfo; }
    /// Stores the key on the card. A second key is an InvalidKeyException.
    void SetRawKey(const Blob& key) override;

    // Both are 0 until the key is stored.
    size_t GetDirectoryIndex() const { return index_; }
    uint16_t GetKeyReference() const { return keyReference_; }

protected:
    Blob EncryptOnCard(const Blob& data) const override;
    Blob DecryptOnCard(const Blob& data) const override;

    zrProfile& profile_;

private:
    uint16_t keyReference_ = 0;
    size_t index_ = 0;
};

/// A secret key in a zr profile. Once it is stored, neither its value nor its description can be replaced.
class zrProfileBlockCipherKey : public DescribedSecretKey {
public:
    /// A new key or, with a cipher, the one that the cipher has stored.
    explicit zrProfileBlockCipherKey(zrProfile& profile, std::unique_ptr<zrProfileBlockCipher> cipher = nullptr);

    std::unique_ptr<IKey> Clone() const override;

    using DescribedSecretKey::GetParam;
    using DescribedSecretKey::SetParam;
    void SetParam(KeyParam id, const Blob& value) override;
    /// Also DirectoryIndex, which is 0 until the key is stored.
    int32_t GetParam(KeyParam id) const override;

    /// Stores the key; the token then lists a key object of its own for it.
    void SetRawKey(const Blob& key) override;
    void Generate(IRNGAlg* generator) override;
    IBlockCipher& GetBlockCipher() const override;

private:
    bool IsStored() const { return GetParam(KeyParam::DirectoryIndex) != 0; }

    zrProfile& profile_;
};

}  // namespace tul
