#pragma once

#include "lib/tokens/zr/plusid/plusid60_profile.h"
#include "pkcs11/families/zr/qv_token.h"

namespace PKCS11 {

/// The zr profile on plusID devices, whose user logs in as on their PKCS#15 application. The device keeps no secret
/// keys, and the SO PIN, which is the administrator's, can't be changed here.
class PlusID60zrToken : public qvToken {
public:
    explicit PlusID60zrToken(std::unique_ptr<tul::PlusID60Profile> profile);

    void login(const Blob& pin) override;
    /// With the device's versions and free memory, and no PIN lengths.
    CK_TOKEN_INFO getTokenInfo() override;

protected:
    CK_FLAGS getTokenFlags() override;
    void initMechanisms() override;

private:
    tul::PlusID60OS& getDevice();
};

}  // namespace PKCS11
