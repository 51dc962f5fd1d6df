#pragma once

#include "manager/families/zr/token.h"

namespace manager {

inline constexpr char kJCOPzrProfile[] = "JCOPzrProfile";

/// The zr profile on a Java card.
class JCOPToken : public RenewableZrToken<kJCOPzrProfile> {
public:
    using RenewableZrToken::RenewableZrToken;
};

}  // namespace manager
