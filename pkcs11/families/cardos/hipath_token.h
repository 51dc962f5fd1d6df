#pragma once

#include "lib/tokens/hipath/pkcs15_hipath_token.h"
#include "pkcs11/families/pkcs15/pkcs15_token.h"

namespace PKCS11 {

/// The PKCS#15 application of the HiPath layout on CardOS chips: RSA keys, up to 2048 bits with the chip's package for
/// them, and DES and TripleDES keys.
class HiPathToken : public PKCS15TokenP11 {
public:
    explicit HiPathToken(std::unique_ptr<tul::PKCS15HiPathToken> card);

    /// Only that of a CardOS V4 chip.
    Blob getCardSerialNumber() override;

protected:
    void initMechanisms() override;
};

}  // namespace PKCS11
