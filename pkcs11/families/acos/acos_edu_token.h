#pragma once

#include "lib/tokens/acos/acos_edu_profile.h"
#include "pkcs11/families/generic/generic_token.h"

namespace PKCS11 {

/// The EDU.CARD: its two keys and the certificates of their slots. A certificate goes into the slot of the key with its
/// public key, and replaces the one there. The SO PIN is kept for C_InitPIN, where the card checks it.
class ACOSeduToken : public GenericToken {
public:
    explicit ACOSeduToken(std::unique_ptr<tul::ACOSeduProfile> card);

protected:
    CK_FLAGS getTokenFlags() override { return traits_.flags; }
    Blob getManufacturerID() override { return {}; }
    Blob getModel() override { return {}; }
    std::unique_ptr<Storage> writeCertificate(Template attributes) override;

private:
    /// After a write of the store that failed: lists the certificate of each slot as the card holds it, which is no
    /// longer the one listed where the card refused to take the old store back.
    void listCertificatesAsHeld();

    tul::ACOSeduProfile& getEdu() const { return static_cast<tul::ACOSeduProfile&>(getCard()); }
};

}  // namespace PKCS11
