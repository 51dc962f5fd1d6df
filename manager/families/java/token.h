#pragma once

#include "manager/families/zr/token.h"

namespace manager {

inline constexpr char kJCOPzrProfile[] = "JCOPzrProfile";

/// The zr profile on a Java card.
class JCOPToken : public RenewableZrToken<kJCOPzrProfile> {
public:
    using RenewableZrToken::RenewableZrToken;

    /// Also knows "ECC", with the size of the field in bits.
    ContainerNode* GenerateKeyPair(const std::string& algorithm, const std::string& parameter) override {
        return algorithm == "ECC" ? GenerateContainer(tul::KeyKind::PrivateEC, parameter)
                                  : qvToken::GenerateKeyPair(algorithm, parameter);
    }
};

}  // namespace manager
