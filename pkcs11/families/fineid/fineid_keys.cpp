/*
 * Implements the two halves of a FINEID key and the generator that hands out keys already on the
 * card. Both halves show the same key entry, and that entry decides which PIN a use of the private
 * key takes.
 */
#include "pkcs11/families/fineid/fineid_keys.h"

#include "lib/pkcs15/pkcs15_token_key.h"
#include "pkcs11/families/card/card_token.h"
#include "pkcs11/objects/prompts/signature_pin.h"

namespace PKCS11 {

FinEidPrivateKey::FinEidPrivateKey(FinEidToken& token, FinEidToken::KeyEntry entry)
    : PKCS15PrivateKey(token, std::move(entry)), finEidToken_(token) {
    setBools({CKA_SIGN, CKA_SIGN_RECOVER, CKA_UNWRAP, CKA_LOCAL}, true);
    // Of the usages set here, decryption alone follows the card's entry; the others are the same
    // for each key.
    setDecrypt(entry_->HasUsage(tul::PKCS15CommonKeyAttributes::kDecrypt));
}

std::optional<Blob> FinEidPrivateKey::authorizeUse() {
    if (entry_->authId.empty() || tul::FinEIDToken::IsGuardedByUserPin(*entry_)) {
        return PKCS15PrivateKey::authorizeUse();
    }
    // An error that leaves the prompt counts as a cancel. The verification stands outside this
    // call, or a wrong PIN would be reported as a cancel too.
    Blob pin = AllErrorsAs(CKR_FUNCTION_CANCELED, [&] {
        return AskSignaturePin("Insert your signature PIN", [&](const Blob& oldPin, const Blob& newPin) {
            finEidToken_.changeSignaturePIN(oldPin, newPin);
        });
    });
    kKeyUsePinErrors.run([&] { finEidToken_.getFinEID().VerifySignaturePin(pin); });
    return pin;
}

FinEidPublicKey::FinEidPublicKey(FinEidToken& token, FinEidToken::KeyEntry entry)
    : PKCS15PublicKey(token, std::move(entry)) {
    setBools({CKA_ENCRYPT, CKA_VERIFY, CKA_VERIFY_RECOVER, CKA_WRAP, CKA_LOCAL}, true);
}

KeyPair FinEidMechGenKeyPair::generateKeyPair(const CK_MECHANISM& mechanism, Template publicTemplate,
                                              Template privateTemplate) {
    if (!TemplateIsTrue(CKA_TOKEN, privateTemplate)) {
        return PKCS15MechanismGenerateKeyPair::generateKeyPair(mechanism, publicTemplate, privateTemplate);
    }
    tul::FinEIDToken& card = finEidToken_.getFinEID();
    if (card.GetPKCS15PrKeyObjCount() == 0) throw PKCS11Exception(CKR_FUNCTION_FAILED);
    // If the first two keys have a certificate path and the third has none, the third is handed
    // out. A key of another class is passed over.
    for (size_t index = 0; index < card.GetPKCS15PrKeyObjCount(); ++index) {
        const FinEidToken::KeyEntry entry = card.GetPKCS15PrKeyObj(index);
        const auto* key = dynamic_cast<const tul::PKCS15TokenKey*>(card.FindKeyOfEntry(*entry));
        if (key && key->GetCertificatePath().empty()) return finEidToken_.rewrapKeyPair(entry);
    }
    return finEidToken_.rewrapKeyPair(card.GetPKCS15PrKeyObj(0));
}

}  // namespace PKCS11
