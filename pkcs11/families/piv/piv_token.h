#pragma once

#include "lib/tokens/piv/piv_token.h"
#include "pkcs11/families/card/card_generators.h"
#include "pkcs11/families/card/card_token.h"

namespace PKCS11 {

/// A PIV card: the keys of its slots, its retired keys and their certificates. Whatever writes to the card needs the
/// user's login and the card's administration key, which is a setting.
class PIVTokenP11 : public CardToken {
public:
    explicit PIVTokenP11(std::unique_ptr<tul::PIVToken> card);

    tul::PIVToken& getPIV() const { return static_cast<tul::PIVToken&>(getCard()); }

    /// Gives the library the key that the settings have now. Without one, the error is CKR_USER_NOT_LOGGED_IN.
    void loadAdminKey();
    /// endLoginThatHasRunOut, loadAdminKey and ensureUserLogin: the card sees nothing before the key is there.
    void authorizeWrite();
    /// Removes the objects of keys that a generation has replaced.
    void dropReplacedObjects();

    std::unique_ptr<MechanismKeygen> createKeyPairGenerator(const CK_MECHANISM& mechanism) override;

protected:
    void initMechanisms() override;
    /// It goes to the slot of its key, replaces the certificate there, and takes the key's label and id.
    std::unique_ptr<Storage> writeCertificate(Template attributes) override;
    /// Makes none: the card's data objects are not for applications.
    std::unique_ptr<Storage> writeData(Template attributes) override;

private:
    void listKey(tul::IKey& key);

    const std::string adminKeyPath_;
};

/// The private key's CKA_LABEL, else the public key's, chooses the slot: see tul::PIVToken::GenerateKeyPair.
class PIVMechanismGenerateKeyPair : public CardKeyPairGenerator {
public:
    explicit PIVMechanismGenerateKeyPair(PIVTokenP11& token) : CardKeyPairGenerator(nullptr), token_(token) {}

protected:
    KeyPair generateOnCard(CK_MECHANISM_TYPE type, Template publicTemplate, Template privateTemplate) override;

private:
    PIVTokenP11& token_;
};

}  // namespace PKCS11
