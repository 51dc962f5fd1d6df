#include "pkcs11/families/generic/generic_keys.h"

#include "lib/cards/token/token.h"

namespace PKCS11 {

GenericPrivateRSAKey::GenericPrivateRSAKey(Token& owner, const tul::IKey& key) : ReadOnly(owner, key.Clone()) {
    const int32_t usage = key.GetParam(tul::KeyParam::Usage);
    setSign(usage & tul::key_usage::Sign);
    setDecrypt(usage & tul::key_usage::Decrypt);
}

void GenericPrivateRSAKey::getAttributeValue(std::span<CK_ATTRIBUTE> attributes) {
    for (const CK_ATTRIBUTE_TYPE type : {CKA_PRIME_1, CKA_PRIME_2, CKA_PRIVATE_EXPONENT}) {
        if (TemplateFind(type, attributes)) NotSupported();
    }
    ReadOnly::getAttributeValue(attributes);
}

CK_KEY_TYPE GenericSecretKey::getKeyType() {
    if (const auto type = getKeyTypeOfCipher(requireKey().GetTextParam(tul::KeyParam::Cipher))) return *type;
    throw PKCS11Exception(CKR_KEY_TYPE_INCONSISTENT);
}

}  // namespace PKCS11
