#pragma once

#include "lib/tokens/feitian/feitian_p15_token.h"
#include "lib/tokens/timecos/timecos_p15_token.h"
#include "pkcs11/families/pkcs15/pkcs15_token.h"

namespace PKCS11 {

/// Our PKCS#15 application on TimeCOS/PK cards: RSA keys of 1024 or 2048 bits, and TripleDES and AES keys.
class P11TimeCOSP15Token : public PKCS15TokenP11 {
public:
    explicit P11TimeCOSP15Token(std::unique_ptr<tul::TimeCOSP15Token> card);

protected:
    /// Also that of the Feitian cards.
    void initMechanisms() override;
};

/// The same application on Feitian cards.
class P11FeitianP15Token : public P11TimeCOSP15Token {
public:
    explicit P11FeitianP15Token(std::unique_ptr<tul::FeitianP15Token> card) : P11TimeCOSP15Token(std::move(card)) {}
};

}  // namespace PKCS11
