#pragma once

#include "lib/tokens/zr/acos/acos_zr_profile.h"
#include "manager/families/zr/token.h"

namespace manager {

/// The zr profile in one application of an ACOS card, the corporate or the KLVD one. Some of its cards also make EC
/// keys there.
class ACzrToken : public qvToken {
public:
    static constexpr char kProfileName[] = "ACOSzrProfile";

    explicit ACzrToken(std::unique_ptr<tul::IToken> cardToken);

    std::string GetProfileName() const override { return kProfileName; }
    bool CardSupportsECC() const;
    /// The profile's: the key pairs that the card makes.
    const tul::KeyLimits& GetKeyLimits() const { return GetACOSProfile().GetKeyLimits(); }

protected:
    /// The name of the profile kind, in the row "Profile".
    ACzrToken(std::unique_ptr<tul::IToken> cardToken, const std::string& kind);

    tul::ACOSzrProfile& GetACOSProfile() const { return dynamic_cast<tul::ACOSzrProfile&>(*GetProfile()); }
};

/// The zr profile with an application for RSA keys and the other objects, and one for EC keys.
class ACzrECCToken : public ACzrToken {
public:
    /// In the row "Profile", and the profile's name where one is created.
    static constexpr char kProfileKind[] = "corporate profile(RSA and ECC)";

    explicit ACzrECCToken(std::unique_ptr<tul::IToken> cardToken);

    // It keeps neither data objects nor secret keys.
    bool ReadDataObjects() override { return true; }
    bool ReadSecretKeys() override { return true; }
};

}  // namespace manager
