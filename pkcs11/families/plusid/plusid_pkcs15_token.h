#pragma once

#include "lib/tokens/plusid/pkcs15_plusid60_token.h"
#include "pkcs11/families/pkcs15/pkcs15_token.h"

namespace PKCS11 {

/// Our PKCS#15 application on plusID devices. Every login of the user needs a matching finger first; on a two-factor
/// device the finger alone logs in, whatever PIN the application gives.
class PKCS15PlusID60TokenP11 : public PKCS15TokenP11 {
public:
    explicit PKCS15PlusID60TokenP11(std::unique_ptr<tul::PKCS15PlusID60Token> card);

    void login(const Blob& pin) override;
    /// With the device's versions and memory, and no PIN lengths.
    CK_TOKEN_INFO getTokenInfo() override;

protected:
    CK_FLAGS getTokenFlags() override;
    void initMechanisms() override;
};

}  // namespace PKCS11
