#pragma once

#include "lib/tokens/starcos/pkcs15_starcos30_token.h"
#include "pkcs11/families/pkcs15/pkcs15_token.h"

namespace PKCS11 {

/// The PKCS#15 application that our installer writes on STARCOS 3.0: RSA keys up to 2048 bits. The card unblocks only
/// a blocked user PIN, so initPIN blocks it first.
class PKCS15StarCOS30Token : public PKCS15TokenP11 {
public:
    explicit PKCS15StarCOS30Token(std::unique_ptr<tul::PKCS15StarCOS30Token> card);

    /// Only that of a STARCOS 3.0 card.
    Blob getCardSerialNumber() override;

protected:
    Blob getManufacturerID() override { return Blob("G&D"); }
    void initMechanisms() override;
};

}  // namespace PKCS11
