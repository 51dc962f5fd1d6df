#pragma once

#include "lib/tokens/zr/starcos/starcos20_zr_profile.h"
#include "lib/tokens/zr/starcos/starcos30_token.h"
#include "pkcs11/families/zr/qv_token.h"

namespace PKCS11 {

/// The zr profile on STARCOS 3.0: RSA keys from 768 to 2048 bits and no secret keys. The card unblocks only a blocked
/// user PIN, so initPIN blocks it first. A card of version E offers no mechanism of its own.
class StarCOS30zrToken : public qvToken {
public:
    explicit StarCOS30zrToken(std::unique_ptr<tul::StarCOS30Token> profile);

protected:
    void initMechanisms() override;
};

/// The zr profile on StarCOS SPK 2.x: RSA keys of 1024 bits and no secret keys.
class StarCOS20zrToken : public qvToken {
public:
    explicit StarCOS20zrToken(std::unique_ptr<tul::StarCOS20zrProfile> profile);

protected:
    void initMechanisms() override;
};

}  // namespace PKCS11
