#pragma once

#include "lib/cards/token/on_card_cipher.h"
#include "lib/cards/token/on_card_secret_key.h"
#include "lib/pkcs15/key_description.h"
#include "lib/pkcs15/key_name.h"

namespace tul {

class PKCS15Token;

/// Sends each block to the token's Encrypt or Decrypt, in the token's dialect.
class PKCS15BlockCipher : public OnCardBlockCipher {
public:
    PKCS15BlockCipher(PKCS15Token& token, const PKCS15SecretKeyInfo& info);

    std::unique_ptr<IBlockCipher> Clone() const override;

protected:
    PKCS15BlockCipher(const char* className, CipherDialect dialect, PKCS15Token& token,
                      const PKCS15SecretKeyInfo& info);

    Blob EncryptOnCard(const Blob& data) const override;
    Blob DecryptOnCard(const Blob& data) const override;

    PKCS15Token& token_;
    uint8_t keyReference_;
    Blob keyPath_;
};

/// The same through EncryptOverload and DecryptOverload, which name the cipher.
class P15TokenBlockCipher : public PKCS15BlockCipher {
public:
    P15TokenBlockCipher(PKCS15Token& token, const PKCS15SecretKeyInfo& info);

    std::unique_ptr<IBlockCipher> Clone() const override;

private:
    Blob EncryptOnCard(const Blob& data) const override;
    Blob DecryptOnCard(const Blob& data) const override;
};

/// The key of an object in the SKDF.
class PKCS15BlockCipherKey : public OnCardSecretKey, public PKCS15KeyName {
public:
    PKCS15BlockCipherKey(PKCS15Token& token, const PKCS15SecretKeyInfo& info);

    std::unique_ptr<IKey> Clone() const override;

    using OnCardSecretKey::GetParam;
    void GetParam(KeyParam id, Blob& value) const override;

protected:
    PKCS15BlockCipherKey(const char* className, std::unique_ptr<PKCS15BlockCipher> cipher, const Blob& iD);
};

/// The same over a P15TokenBlockCipher.
class P15TokenBlockCipherKey : public PKCS15BlockCipherKey {
public:
    P15TokenBlockCipherKey(PKCS15Token& token, const PKCS15SecretKeyInfo& info);

    std::unique_ptr<IKey> Clone() const override;
};

}  // namespace tul
