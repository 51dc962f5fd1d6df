#pragma once

#include "lib/tokens/zr/acos/acos_zr_profile.h"
#include "pkcs11/families/zr/qv_generators.h"
#include "pkcs11/families/zr/qv_token.h"

namespace PKCS11 {

/// The zr profile on ACOS cards: in one application, or in a main one with RSA keys and an EC one with EC keys.
/// Secret keys are not stored through it.
class ACOSzrToken : public qvToken {
public:
    explicit ACOSzrToken(std::unique_ptr<tul::ACOSzrProfile> profile);

    std::unique_ptr<MechanismKeygen> createKeyPairGenerator(const CK_MECHANISM& mechanism) override;

    /// The profile's, which give its mechanisms and the curves that it makes keys on.
    const tul::KeyLimits& getKeyLimits() const { return limits_; }

protected:
    void initMechanisms() override;

private:
    const tul::KeyLimits& limits_;
};

/// EC pairs on the curve of CKA_EC_PARAMS, if the card makes keys on it; otherwise CKR_DOMAIN_PARAMS_INVALID.
class ACOSGenerateKeyPair : public qvMechanismGenerateKeyPair {
public:
    explicit ACOSGenerateKeyPair(ACOSzrToken& token)
        : qvMechanismGenerateKeyPair(token, "ACOSGenerateKeyPair::generateKeyPair"), limits_(token.getKeyLimits()) {}

protected:
    bool generatesOnCard(CK_MECHANISM_TYPE type) const override;
    size_t ecFieldBits(Template publicTemplate, Template privateTemplate) const override;

private:
    const tul::KeyLimits& limits_;
};

}  // namespace PKCS11
