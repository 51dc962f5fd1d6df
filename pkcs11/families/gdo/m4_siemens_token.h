#pragma once

#include "lib/tokens/gdo/m4_siemens_profile.h"
#include "pkcs11/families/card/card_token.h"

namespace PKCS11 {

/// The Siemens GDO layout on CardOS M4: a key object of the directory gives a private and a public key, a
/// certificate object a certificate. Label and CKA_ID are kept in the directory, which is rewritten with each change.
class M4SiemensToken : public CardToken {
public:
    explicit M4SiemensToken(std::unique_ptr<tul::M4SiemensProfile> profile);

    std::unique_ptr<MechanismKeygen> createKeyPairGenerator(const CK_MECHANISM& mechanism) override;

    tul::M4SiemensProfile& getProfile() const { return static_cast<tul::M4SiemensProfile&>(getCard()); }
    /// Lists a key that is new on the card in the library's token, and returns the library's copy.
    tul::M4SiemensKey& registerKey(tul::RSAObject& object);

protected:
    /// RSA up to 1024 bits, and DES.
    void initMechanisms() override;

    std::unique_ptr<Storage> writePrivateKey(Template attributes) override;
    /// Under the label and CKA_ID of the template, as they stand.
    std::unique_ptr<Storage> writeCertificate(Template attributes) override;
};

}  // namespace PKCS11
