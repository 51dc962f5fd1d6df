#include "pkcs11/families/pkcs15/pkcs15_generators.h"

#include "lib/cards/token/key_limits.h"
#include "pkcs11/families/card/new_objects.h"

namespace PKCS11 {

bool PKCS15MechanismGenerateKeyPair::generatesOnCard(CK_MECHANISM_TYPE type) const {
    return type == CKM_RSA_PKCS_KEY_PAIR_GEN || (type == CKM_EC_KEY_PAIR_GEN && token_.generatesECKeys());
}

KeyPair PKCS15MechanismGenerateKeyPair::generateOnCard(CK_MECHANISM_TYPE type, Template publicTemplate,
                                                       Template privateTemplate) {
    token_.ensureUserLogin();
    NewKeyPair pair(publicTemplate, privateTemplate);
    const PKCS15TokenP11::Entries before = token_.listEntries();
    if (type == CKM_EC_KEY_PAIR_GEN) {
        pair.addCurve(publicTemplate, privateTemplate);
        token_.generateECKeyPair(pair.privateAttributes, pair.publicAttributes);
    } else {
        token_.getPKCS15().GenerateKeyPair(pair.privateAttributes, pair.publicAttributes,
                                           RequestedModulusBits(publicTemplate, privateTemplate));
    }
    return token_.wrapNewKeyPair(before);
}

bool PKCS15MechanismGenerateKey::takesLength(const tul::BlockCipherKeyInfoRecord& record) const {
    using Lengths = PKCS15Traits::SecretKeyLengths;
    const Lengths lengths = token_.getPKCS15Traits().secretKeyLengths;
    if (lengths == Lengths::Any || record.cipherName == "AES") return true;
    if (record.cipherName == "DES") return record.keyLength == tul::kDESBytes;
    return record.keyLength == tul::kTwoKeyDES3Bytes ||
           (record.keyLength == tul::kThreeKeyDES3Bytes && lengths == Lengths::DESOrAnyDES3);
}

std::unique_ptr<Storage> PKCS15MechanismGenerateKey::generateOnCard(const tul::BlockCipherKeyInfoRecord& record) {
    const Blob value = GenerateValue(record);
    token_.ensureUserLogin();
    return token_.importSecretKey(record, value);
}

}  // namespace PKCS11
