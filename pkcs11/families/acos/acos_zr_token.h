#pragma once

#include "lib/tokens/zr/acos/acos_zr_profile.h"
#include "pkcs11/families/zr/qv_generators.h"
#include "pkcs11/families/zr/qv_token.h"

namespace PKCS11 {

/// A curve that the card makes keys on.
struct CardCurve {
    std::string_view name;
    size_t bits;
};

/// The zr profile on ACOS cards: in one application, or in a main one with RSA keys and an EC one with EC keys.
/// Secret keys are not stored through it.
class ACOSzrToken : public qvToken {
public:
    /// What tells the profiles apart.
    struct Model {
        /// Null: no RSA mechanisms.
        std::optional<tul::SizeRange> rsaSizes;
        std::optional<tul::SizeRange> ecSizes;
        bool plainECDSA;
        std::span<const CardCurve> curves;
        size_t defaultCurveBits;
    };

    explicit ACOSzrToken(std::unique_ptr<tul::ACOSzrProfile> profile);

    std::unique_ptr<MechanismKeygen> createKeyPairGenerator(const CK_MECHANISM& mechanism) override;

    const Model& getProfileModel() const { return model_; }

protected:
    void initMechanisms() override;

private:
    const Model& model_;
};

/// EC pairs on the curve of CKA_EC_PARAMS, if the card makes keys on it; otherwise CKR_DOMAIN_PARAMS_INVALID.
class ACOSGenerateKeyPair : public qvMechanismGenerateKeyPair {
public:
    explicit ACOSGenerateKeyPair(ACOSzrToken& token)
        : qvMechanismGenerateKeyPair(token, "ACOSGenerateKeyPair::generateKeyPair"), model_(token.getProfileModel()) {}

protected:
    bool generatesOnCard(CK_MECHANISM_TYPE type) const override;
    size_t ecFieldBits(Template publicTemplate, Template privateTemplate) const override;

private:
    const ACOSzrToken::Model& model_;
};

}  // namespace PKCS11
