#pragma once

#include "manager/families/zr/token.h"

// The zr profile on CardOS cards: the tokens differ from qvToken in their names, in whether they offer a new profile,
// and on M4 EC cards in their EC keys.

namespace manager {

inline constexpr char kCardOSV4zrProfile[] = "CardOSV4zrProfile";
inline constexpr char kCardOSM4zrProfile[] = "CardOSM4zrProfile";

using CardOSV4Token = RenewableZrToken<kCardOSV4zrProfile>;
using CardOSM4Token = RenewableZrToken<kCardOSM4zrProfile>;

/// CardOS M4 EC: RSA keys as on M4, and EC keys on a curve of their own. Its card is erased only from a blank
/// reader's item data.
class CardOSM4ECToken : public qvToken {
public:
    static constexpr char kProfileName[] = "CardOSM4zrECProfile";

    explicit CardOSM4ECToken(std::unique_ptr<tul::IToken> cardToken) : qvToken(std::move(cardToken)) {}

    std::string GetProfileName() const override { return kProfileName; }

    /// Also knows "ECC", with the name of a curve of the chip's key limits.
    ContainerNode* GenerateKeyPair(const std::string& algorithm, const std::string& parameter) override;
    /// Also takes EC keys whose curve's order is as long as its prime, in whole bytes: "unsupported curve" otherwise.
    ContainerNode* ImportKeyAndCertificate(const KeyAndCertificate& pair) override;

private:
    ContainerNode* ImportECKey(const KeyAndCertificate& pair);
};

}  // namespace manager
