#include "pkcs11/families/generic/generic_keys.h"

#include "lib/cards/token/token.h"

namespace PKCS11 {

GenericPrivateRSAKey::GenericPrivateRSAKey(Token& owner, const tul::IKey& key) : ReadOnly(owner, key.Clone()) {
    const int32_t usage = key.GetParam(tul::KeyParam::Usage);
    setSign(usage & tul::key_usage::Sign);
    setDecrypt(usage & tul::key_usage::Decrypt);
}

std::unique_ptr<tul::IKey> GenericPublicHalf::bindKey() {
    try {
        return CopyOf(key_.GetPublicKey());
    } catch (const tul::Exception&) {
        // The certificates are read already: only one that does not decode fails here, and it names no key.
        return nullptr;
    }
}

CK_KEY_TYPE GenericSecretKey::getKeyType() {
    if (const auto type = getKeyTypeOfCipher(requireKey().GetTextParam(tul::KeyParam::Cipher))) return *type;
    throw PKCS11Exception(CKR_KEY_TYPE_INCONSISTENT);
}

}  // namespace PKCS11
