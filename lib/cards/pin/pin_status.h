#pragma once

#include <string_view>

#include "lib/cards/status_words.h"

namespace tul {

/// What differs in how PIN commands report a refusal.
struct PinStatusRules {
    std::string_view failure;          ///< The text for a status without a meaning of its own.
    bool unusableMeansLocked = false;  ///< 6984 is a locked PIN.
    bool mayNotBeLocked = false;       ///< 6985 refuses to unblock a PIN that is not blocked.
};

inline constexpr PinStatusRules kVerifyStatus{.failure = "verify pin failure"};
inline constexpr PinStatusRules kChangeStatus{.failure = "change pin failure"};

/// Whether the status is a success or has a meaning of its own under these rules.
bool IsPinVerdict(StatusWord status, const PinStatusRules& rules);

/// Unless the status is a success, throws the exception of ITokenPIN that stands for it, with the status as its code.
void RequirePinAccepted(StatusWord status, const PinStatusRules& rules, std::string_view where);

}  // namespace tul
