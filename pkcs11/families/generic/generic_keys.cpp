#include "pkcs11/families/generic/generic_keys.h"

#include "lib/cards/device_failure.h"
#include "lib/cards/token/token.h"

namespace PKCS11 {

GenericPrivateRSAKey::GenericPrivateRSAKey(Token& owner, const tul::IKey& key) : ReadOnly(owner, key.Clone()) {
    const int32_t usage = key.GetParam(tul::KeyParam::Usage);
    setSign(usage & tul::key_usage::Sign);
    setDecrypt(usage & tul::key_usage::Decrypt);
}

// The card may be asked for the public half here. A key whose half the card refuses to give, or gives in bytes that
// don't parse, has none; a card or reader that fails is told, and the next call asks again.
std::unique_ptr<tul::IKey> GenericPublicHalf::bindKey() {
    return LibraryErrorsAs(CKR_DEVICE_ERROR, "GenericPublicHalf::bindKey", [&] {
        return tul::ReadOr([&] { return CopyOf(key_.GetPublicKey()); }, [] { return std::unique_ptr<tul::IKey>(); });
    });
}

CK_KEY_TYPE GenericSecretKey::getKeyType() {
    if (const auto type = getKeyTypeOfCipher(requireKey().GetTextParam(tul::KeyParam::Cipher))) return *type;
    throw PKCS11Exception(CKR_KEY_TYPE_INCONSISTENT);
}

}  // namespace PKCS11
