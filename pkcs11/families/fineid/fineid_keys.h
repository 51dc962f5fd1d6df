#pragma once

#include "pkcs11/families/fineid/fineid_token.h"
#include "pkcs11/families/pkcs15/pkcs15_generators.h"
#include "pkcs11/families/pkcs15/pkcs15_objects.h"

namespace PKCS11 {

/// Before every use of the signature key the user is asked for the signature PIN, which lives no longer than that
/// operation. A wrong one is CKR_PIN_INCORRECT; a locked one, a cancel and a card error each say so (kKeyUsePinErrors).
class FinEidPrivateKey : public PKCS15PrivateKey {
public:
    FinEidPrivateKey(FinEidToken& token, FinEidToken::KeyEntry entry);

    /// The card keeps the key.
    void destroy() override {}

protected:
    std::optional<Blob> authorizeUse() override;

private:
    FinEidToken& finEidToken_;
};

/// It shows the entry of its private key, and changes in memory only.
class FinEidPublicKey : public PKCS15PublicKey {
public:
    FinEidPublicKey(FinEidToken& token, FinEidToken::KeyEntry entry);

protected:
    void writeBack(Template) override { getCard().UpdatePuKeyInfo(entry_->iD, exportAttributes()); }
};

/// For the card it generates nothing, but hands out the first key that has no certificate yet, or else the first of
/// all. CKR_FUNCTION_FAILED on a card without keys.
class FinEidMechGenKeyPair : public PKCS15MechanismGenerateKeyPair {
public:
    explicit FinEidMechGenKeyPair(FinEidToken& token) : PKCS15MechanismGenerateKeyPair(token), finEidToken_(token) {}

    KeyPair generateKeyPair(const CK_MECHANISM& mechanism, Template publicTemplate, Template privateTemplate) override;

private:
    FinEidToken& finEidToken_;
};

}  // namespace PKCS11
