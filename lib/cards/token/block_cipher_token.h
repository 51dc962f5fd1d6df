#pragma once

#include "lib/cards/token/described_secret_key.h"
#include "lib/cards/token/on_card_cipher.h"

namespace tul {

class BlockCipherToken;

/// What a token implements, beside IToken, to hold a BlockCipherTokenKey. On any other token that key throws.
class ISecretKeyStore {
public:
    /// Returns the number of the stored key.
    virtual int32_t ImportSecretKey(const BlockCipherKeyInfoRecord& keyInfo, const Blob& value) = 0;
    /// Lists a BlockCipherTokenKey for a key that has just been stored.
    virtual void AddSecretKey(std::unique_ptr<BlockCipherToken> cipher) = 0;
    virtual Blob Encrypt(int32_t keyRef, const Blob& data) = 0;
    /// The card removes a padding.
    virtual Blob Decrypt(int32_t keyRef, const Blob& data) = 0;

protected:
    ~ISecretKeyStore() = default;
};

class BlockCipherToken : public OnCardBlockCipher {
public:
    /// Without a key.
    explicit BlockCipherToken(IToken& token);

    std::unique_ptr<IBlockCipher> Clone() const override;
    void SetKeyInfo(const BlockCipherKeyInfoRecord& keyInfo) { keyInfo_ = keyInfo; }
    /// Stores the key on the card. A second key is an InvalidKeyException.
    void SetRawKey(const Blob& key) override;
    size_t GetBlockSize() const override { return 8; }

private:
    Blob EncryptOnCard(const Blob& data) const override { return GetStore("Encrypt").Encrypt(keyRef_, data); }
    Blob DecryptOnCard(const Blob& data) const override { return GetStore("Decrypt").Decrypt(keyRef_, data); }
    ISecretKeyStore& GetStore(const char* operation) const;

    IToken& token_;
    int32_t keyRef_ = 0;
    bool stored_ = false;  // 0 can be the number of a key.
};

/// A secret key in an ISecretKeyStore.
class BlockCipherTokenKey : public DescribedSecretKey {
public:
    /// A new key or, with a cipher, the one that the cipher has stored.
    explicit BlockCipherTokenKey(IToken& token, std::unique_ptr<BlockCipherToken> cipher = nullptr);

    std::unique_ptr<IKey> Clone() const override;
    Factory<IKey> GetCreatePointer() const override { return nullptr; }

    /// Empty without a description.
    Blob GetInfoLabel() const;

    /// Stores the key; the token then lists a key object of its own for it.
    void SetRawKey(const Blob& key) override;
    void Generate(IRNGAlg* generator) override;
    IBlockCipher& GetBlockCipher() const override;
};

}  // namespace tul
