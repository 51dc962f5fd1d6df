#pragma once

#include "lib/tokens/abacos/abacos_p15_token.h"
#include "pkcs11/families/pkcs15/pkcs15_token.h"

namespace PKCS11 {

/// Our PKCS#15 application on ABACOS cards: RSA keys of 1024 to 2048 bits, and no secret keys.
class P11ABACOSP15Token : public PKCS15TokenP11 {
public:
    explicit P11ABACOSP15Token(std::unique_ptr<tul::ABACOSP15Token> card);

protected:
    void initMechanisms() override;
};

}  // namespace PKCS11
