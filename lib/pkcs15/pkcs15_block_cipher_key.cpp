#include "lib/pkcs15/pkcs15_block_cipher_key.h"

#include "lib/pkcs15/pkcs15_token.h"

namespace tul {

PKCS15BlockCipher::PKCS15BlockCipher(PKCS15Token& token, const PKCS15SecretKeyInfo& info)
    : PKCS15BlockCipher("PKCS15BlockCipher", token.GetCipherDialect(), token, info) {}

PKCS15BlockCipher::PKCS15BlockCipher(const char* className, CipherDialect dialect, PKCS15Token& token,
                                     const PKCS15SecretKeyInfo& info)
    : OnCardBlockCipher(className, {}, dialect), token_(token), keyReference_(info.reference), keyPath_(info.path) {
    keyInfo_.cipherName = info.cipherName;
    keyInfo_.keyLength = info.keyLength;
}

std::unique_ptr<IBlockCipher> PKCS15BlockCipher::Clone() const {
    return tulnew<PKCS15BlockCipher>(*this);
}

Blob PKCS15BlockCipher::EncryptOnCard(const Blob& data) const {
    return token_.Encrypt(keyPath_, keyReference_, data);
}

Blob PKCS15BlockCipher::DecryptOnCard(const Blob& data) const {
    return token_.Decrypt(keyPath_, keyReference_, data);
}

P15TokenBlockCipher::P15TokenBlockCipher(PKCS15Token& token, const PKCS15SecretKeyInfo& info)
    : PKCS15BlockCipher("P15TokenBlockCipher", {}, token, info) {}

std::unique_ptr<IBlockCipher> P15TokenBlockCipher::Clone() const {
    return tulnew<P15TokenBlockCipher>(*this);
}

Blob P15TokenBlockCipher::EncryptOnCard(const Blob& data) const {
    return token_.EncryptOverload(keyPath_, keyReference_, data, keyInfo_.cipherName);
}

Blob P15TokenBlockCipher::DecryptOnCard(const Blob& data) const {
    return token_.DecryptOverload(keyPath_, keyReference_, data, keyInfo_.cipherName);
}

PKCS15BlockCipherKey::PKCS15BlockCipherKey(PKCS15Token& token, const PKCS15SecretKeyInfo& info)
    : PKCS15BlockCipherKey("PKCS15BlockCipherKey", tulnew<PKCS15BlockCipher>(token, info), info.iD) {}

PKCS15BlockCipherKey::PKCS15BlockCipherKey(const char* className, std::unique_ptr<PKCS15BlockCipher> cipher,
                                           const Blob& iD)
    : OnCardSecretKey(className), PKCS15KeyName(iD) {
    keySize_ = cipher->GetKeyInfo().keyLength;
    CipherComponent().Set(std::move(cipher));
}

std::unique_ptr<IKey> PKCS15BlockCipherKey::Clone() const {
    return tulnew<PKCS15BlockCipherKey>(*this);
}

void PKCS15BlockCipherKey::GetParam(KeyParam id, Blob& value) const {
    if (id != KeyParam::Cipher) return OnCardSecretKey::GetParam(id, value);
    if (const auto* cipher = dynamic_cast<const PKCS15BlockCipher*>(&GetBlockCipher())) {
        value = Blob(cipher->GetKeyInfo().cipherName);
    }
}

P15TokenBlockCipherKey::P15TokenBlockCipherKey(PKCS15Token& token, const PKCS15SecretKeyInfo& info)
    : PKCS15BlockCipherKey("P15TokenBlockCipherKey", tulnew<P15TokenBlockCipher>(token, info), info.iD) {}

std::unique_ptr<IKey> P15TokenBlockCipherKey::Clone() const {
    return tulnew<P15TokenBlockCipherKey>(*this);
}

}  // namespace tul
