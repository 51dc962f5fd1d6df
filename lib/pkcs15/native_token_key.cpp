#include "lib/pkcs15/native_token_key.h"

#include "lib/pkcs15/key_description.h"
#include "lib/pkcs15/pkcs15_token.h"

namespace tul {

void NativePKCS15TokenKey::Generate(IRNGAlg* /*generator*/) {
    PKCS15Token& token = GetToken();
    if (!IsOfFamily(token)) throw SmartcardException("bad token.", GenerationPlace());
    if (!pinValue_.empty()) token.VerifyUserPin(pinValue_);
    if (usage_ == 0) usage_ = key_usage::Sign | key_usage::Decrypt;

    const AttributeList name = NewKeyName();
    AttributeList privateAttributes = name;
    if ((usage_ & key_usage::Sign) != 0) privateAttributes.SetBoolAttribute(CKA_SIGN, true);
    if ((usage_ & key_usage::Decrypt) != 0) privateAttributes.SetBoolAttribute(CKA_DECRYPT, true);
    token.GenerateKeyPair(privateAttributes, name, static_cast<size_t>(keySizeHint_));
}

}  // namespace tul
