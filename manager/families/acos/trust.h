#pragma once

#include <optional>

#include "lib/cards/token/token_key.h"
#include "lib/tokens/acos/acos_trust_profile.h"
#include "manager/families/generic/shaped.h"

// The ACOS TrustSign layout, which the manager only reads: a signature key and a decryption key, each in an
// application of its own with its own PIN, their certificates and two data objects.

namespace manager {

class ACOStrustToken : public ShapedToken {
public:
    static constexpr char kProfileName[] = "ACOStrustToken";

    explicit ACOStrustToken(std::unique_ptr<tul::IToken> cardToken);

    tul::AcosTrustProfile& GetTrustProfile() const { return GetCardTokenAs<tul::AcosTrustProfile>(); }

    /// Each container has a login of its own.
    bool HasTokenLogin() const override { return false; }
    bool HoldsCardLogin() const override;
    bool ReadDataObjects() override;

protected:
    size_t CertificatePlaceOf(const tul::IKey& key) const override;
    std::unique_ptr<ShapedContainer> MakeContainer(size_t keyIndex) override;
};

/// A key, with the login of its own PIN. At most one of the two containers is logged in.
class ACOStrustContainer : public ShapedContainer {
public:
    ACOStrustContainer(ACOStrustToken& token, size_t keyIndex);
    ~ACOStrustContainer() override;

    tul::ITokenKey& GetKey() const;
    bool IsContainerLoggedIn() const { return !pin_.empty(); }
    /// Verifies the key's PIN, which the key is then given.
    void LogIn(const Blob& pin);
    /// Forgets the PIN, in the key too.
    void LogOut();
    /// Once the card has forgotten the PINs that it verified: a container that is logged in verifies its PIN again,
    /// `changed` if that is its new one. One that is not stays so.
    void LogInAgain(const std::optional<Blob>& changed);
    /// The SO PIN of the key's application, which unblocks its PIN.
    tul::ITokenPIN& GetUnblockingPin() const;

private:
    Blob pin_;
};

/// "EF_Cardholder ID" or "EF_VK", read from the card when first shown. The card keeps them as they are.
class ACOStrustData : public ShapedData {
public:
    ACOStrustData(ACOStrustToken& token, size_t area) : ShapedData(token, area), token_(token) {}

private:
    Blob ReadValue() override { return token_.GetTrustProfile().GetDataObj(area_); }
    void WriteValue(const Blob& /*value*/) override {}

    ACOStrustToken& token_;
};

}  // namespace manager
