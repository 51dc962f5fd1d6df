#pragma once

#include "lib/tokens/zr/cardos/cardos_zr_tokens.h"
#include "pkcs11/families/zr/qv_generators.h"
#include "pkcs11/families/zr/qv_token.h"

namespace PKCS11 {

/// The zr profile on CardOS M4, and on M4.01a EC with its EC keys.
class CardOSM4Token : public qvToken {
public:
    explicit CardOSM4Token(std::unique_ptr<tul::M4zrProfile> profile);

    std::unique_ptr<MechanismKeygen> createKeyPairGenerator(const CK_MECHANISM& mechanism) override;

    /// Null on a chip without EC keys.
    tul::M4zrECProfile* getECProfile() const { return dynamic_cast<tul::M4zrECProfile*>(&getProfile()); }

protected:
    /// The RSA mechanisms, and the EC ones of M4.01a EC, in the sizes of the profile's key limits.
    void initMechanisms() override;
};

/// The zr profile on CardOS V4, and the KLVD profile on it.
class CardOSV4Token : public qvToken {
public:
    explicit CardOSV4Token(std::unique_ptr<tul::V4zrProfile> profile);

protected:
    /// The RSA mechanisms in the sizes of the profile's key limits, by the chip's package.
    void initMechanisms() override;
};

/// RSA pairs as every zr token generates them; EC pairs on the curve of CKA_EC_PARAMS, which has to be there, in a
/// key DF of their own.
class CardOSM4GenerateKeyPair : public qvMechanismGenerateKeyPair {
public:
    explicit CardOSM4GenerateKeyPair(CardOSM4Token& token)
        : qvMechanismGenerateKeyPair(token, "CardOSM4GenerateKeyPair::generateKeyPair"), token_(token) {}

    /// An RSA request is that of every zr token, refusals included.
    KeyPair generateKeyPair(const CK_MECHANISM& mechanism, Template publicTemplate, Template privateTemplate) override;

protected:
    bool generatesOnCard(CK_MECHANISM_TYPE type) const override;
    KeyPair generateOnCard(CK_MECHANISM_TYPE type, Template publicTemplate, Template privateTemplate) override;

private:
    CardOSM4Token& token_;
};

}  // namespace PKCS11
