#pragma once

#include "pkcs11/families/card/card_generators.h"
#include "pkcs11/families/pkcs15/pkcs15_token.h"

namespace PKCS11 {

class PKCS15MechanismGenerateKeyPair : public CardKeyPairGenerator {
public:
    explicit PKCS15MechanismGenerateKeyPair(PKCS15TokenP11& token)
        : CardKeyPairGenerator(token.getPKCS15Traits().keyPairGenerator), token_(token) {}

protected:
    bool generatesOnCard(CK_MECHANISM_TYPE type) const override;
    KeyPair generateOnCard(CK_MECHANISM_TYPE type, Template publicTemplate, Template privateTemplate) override;

    PKCS15TokenP11& token_;
};

/// Makes the key in software and imports it.
class PKCS15MechanismGenerateKey : public CardKeyGenerator {
public:
    explicit PKCS15MechanismGenerateKey(PKCS15TokenP11& token)
        : CardKeyGenerator(token, token.getPKCS15Traits().keyGenerator), token_(token) {}

protected:
    bool takesLength(const tul::BlockCipherKeyInfoRecord& record) const override;
    std::unique_ptr<Storage> generateOnCard(const tul::BlockCipherKeyInfoRecord& record) override;

private:
    PKCS15TokenP11& token_;
};

}  // namespace PKCS11
