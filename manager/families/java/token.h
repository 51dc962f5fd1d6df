#pragma once

#include "manager/families/zr/token.h"

namespace manager {

/// The zr profile on a Java card.
class JCOPToken : public qvToken {
public:
    static constexpr char kProfileName[] = "JCOPzrProfile";

    explicit JCOPToken(std::unique_ptr<tul::IToken> cardToken) : qvToken(std::move(cardToken)) {
        Enable({Command::CreateTokenProfile}, When::Always);
    }

    std::string GetProfileName() const override { return kProfileName; }
};

}  // namespace manager
