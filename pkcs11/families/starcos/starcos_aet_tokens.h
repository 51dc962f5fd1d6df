#pragma once

#include "lib/tokens/aet/starcos20_aet_token.h"
#include "lib/tokens/aet/starcos30_aet_token.h"
#include "pkcs11/families/pkcs15/pkcs15_token.h"

namespace PKCS11 {

/// The AET layout on StarCOS SPK 2.x: RSA keys of 1024 bits, and the free room of its two value files.
class PKCS15StarCOS20Token : public PKCS15TokenP11 {
public:
    explicit PKCS15StarCOS20Token(std::unique_ptr<tul::PKCS15StarCOS20AETToken> card);

    /// The public room is that of EF 4300, the private room that of EF 4301.
    CK_TOKEN_INFO getTokenInfo() override;

protected:
    void initMechanisms() override;
};

/// The AET layout on STARCOS 3.0: RSA keys from 768 to 2048 bits.
class AETStarCOS30Token : public PKCS15TokenP11 {
public:
    explicit AETStarCOS30Token(std::unique_ptr<tul::PKCS15StarCOS30AETToken> card);

protected:
    void initMechanisms() override;
};

}  // namespace PKCS11
