#pragma once

#include "lib/tokens/zr/java/java_card_zr_profile_token.h"
#include "pkcs11/families/zr/qv_token.h"

namespace PKCS11 {

/// The zr profile on a Java card.
class JCOPzrToken : public qvToken {
public:
    explicit JCOPzrToken(std::unique_ptr<tul::JavaCardzrProfileToken> profile);

protected:
    void initMechanisms() override;
};

}  // namespace PKCS11
