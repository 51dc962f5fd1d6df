#pragma once

#include "lib/cards/encoding/info_records.h"
#include "pkcs11/objects/library/key_generators.h"
#include "pkcs11/objects/token.h"

// The bases of the families' generators. What lacks CKA_TOKEN is made in software; for a pair, the private template
// decides. `where` is the place that their errors name.

namespace PKCS11 {

class CardKeyPairGenerator : public TulMechanismGenerateKeyPair {
public:
    KeyPair generateKeyPair(const CK_MECHANISM& mechanism, Template publicTemplate, Template privateTemplate) override;

protected:
    /// `mechanismRefusal` is the code of a mechanism that the card does not generate.
    explicit CardKeyPairGenerator(const char* where, CK_RV mechanismRefusal = CKR_MECHANISM_INVALID)
        : where_(where), mechanismRefusal_(mechanismRefusal) {}

    /// Whether the pair goes to the card; else it is made in software.
    virtual bool isForCard(Template /*publicTemplate*/, Template privateTemplate) const {
        return TemplateIsTrue(CKA_TOKEN, privateTemplate);
    }
    /// Any other mechanism is refused.
    virtual bool generatesOnCard(CK_MECHANISM_TYPE type) const { return type == CKM_RSA_PKCS_KEY_PAIR_GEN; }
    /// Has to see to the login itself.
    virtual KeyPair generateOnCard(CK_MECHANISM_TYPE type, Template publicTemplate, Template privateTemplate) = 0;

    const char* where_;

private:
    CK_RV mechanismRefusal_;
};

/// DES, TripleDES and AES keys, by default of 8, 16 (or as the family says) and 32 bytes.
class CardKeyGenerator : public TulMechanismGenerateKey {
public:
    std::unique_ptr<Storage> generateKey(const CK_MECHANISM& mechanism, Template attributes) override;

protected:
    /// `mechanismWhere` is for a family that names another place when it refuses a mechanism.
    CardKeyGenerator(Token& token, const char* where, const char* mechanismWhere = nullptr)
        : where_(where), mechanismWhere_(mechanismWhere ? mechanismWhere : where), token_(token) {}

    /// For a key with a CKA_VALUE_LEN. What is not taken is CKR_ARGUMENTS_BAD.
    virtual bool takesLength(const tul::BlockCipherKeyInfoRecord& /*record*/) const { return true; }
    /// Runs after the login. Any failure is CKR_FUNCTION_FAILED.
    virtual std::unique_ptr<Storage> generateOnCard(const tul::BlockCipherKeyInfoRecord& record) = 0;

    /// A new key's value, for cards that can only import one.
    static Blob GenerateValue(const tul::BlockCipherKeyInfoRecord& record);

    int32_t tripleDESLength_ = 16;
    /// Else CKM_AES_KEY_GEN is refused like any mechanism that is no key generation.
    bool makesAESKeys_ = true;

private:
    const char* where_;
    const char* mechanismWhere_;
    Token& token_;
};

}  // namespace PKCS11
