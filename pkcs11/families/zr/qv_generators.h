#pragma once

#include "pkcs11/families/card/card_generators.h"
#include "pkcs11/families/zr/qv_token.h"

namespace PKCS11 {

/// RSA pairs and, on cards that have them, EC pairs. Each gets a container.
class qvMechanismGenerateKeyPair : public CardKeyPairGenerator {
public:
    explicit qvMechanismGenerateKeyPair(qvToken& token,
                                        const char* where = "qvMechanismGenerateKeyPair::generateKeyPair")
        : CardKeyPairGenerator(where), token_(token) {}

protected:
    bool generatesOnCard(CK_MECHANISM_TYPE type) const override;
    KeyPair generateOnCard(CK_MECHANISM_TYPE type, Template publicTemplate, Template privateTemplate) override;

    /// The size of the curve that the templates ask for.
    virtual size_t ecFieldBits(Template publicTemplate, Template privateTemplate) const;
    /// All that follows the generation of the pair whose private key has that entry.
    KeyPair completePair(size_t entry, int32_t usage);

    qvToken& token_;
};

class qvMechanismGenerateKey : public CardKeyGenerator {
public:
    explicit qvMechanismGenerateKey(qvToken& token)
        : CardKeyGenerator(token, "qvMechanismGenerateKey::generateKey", "V4zrMechanismGenerateKey::generateKey"),
          token_(token) {
        tripleDESLength_ = token.defaultTripleDESLength();
        makesAESKeys_ = token.makesAESKeys();
    }

private:
    std::unique_ptr<Storage> generateOnCard(const tul::BlockCipherKeyInfoRecord& record) override {
        if (!token_.takesKeyValuesFromCard()) return token_.storeSecretKey(record, nullptr);
        Blob value(record.keyLength, 0);
        token_.generateRandom(value);
        return token_.storeSecretKey(record, &value);
    }

    qvToken& token_;
};

}  // namespace PKCS11
