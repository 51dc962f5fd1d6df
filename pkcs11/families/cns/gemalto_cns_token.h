#pragma once

#include "lib/tokens/cns/gem_cns_profile.h"
#include "pkcs11/families/zr/qv_generators.h"
#include "pkcs11/families/zr/qv_token.h"

namespace PKCS11 {

/// The CNS applet on Gemalto and Tarn cards: a zr token without secret keys, whose RSA pairs are made on the card after
/// the applet's administration key, BSO_ROOT_KAUT of the user's own settings.
class GemaltoCNSToken : public qvToken {
public:
    explicit GemaltoCNSToken(std::unique_ptr<tul::GemCNSProfile> profile);

    std::unique_ptr<MechanismKeygen> createKeyPairGenerator(const CK_MECHANISM& mechanism) override;

    /// Hands the administration key to the card's token: without one, CKR_USER_NOT_LOGGED_IN; one that is no TripleDES
    /// key fails as the card's token refuses it. The card is not touched. A login that has run out ends first
    /// (Token::endLoginThatHasRunOut).
    void loadAdminKey();

protected:
    /// RSA from 1024 to 1536 bits.
    void initMechanisms() override;
    /// The card takes a key pair only after the administration key, as it generates one.
    std::unique_ptr<Storage> writePrivateKey(Template attributes) override;
};

class GemCNSGenerateKeyPair : public qvMechanismGenerateKeyPair {
public:
    explicit GemCNSGenerateKeyPair(GemaltoCNSToken& token) : qvMechanismGenerateKeyPair(token), token_(token) {}

protected:
    /// After the administration key, before the login.
    KeyPair generateOnCard(CK_MECHANISM_TYPE type, Template publicTemplate, Template privateTemplate) override;

private:
    GemaltoCNSToken& token_;
};

}  // namespace PKCS11
