#pragma once

#include <string>
#include <string_view>

#include "lib/core/cryptoki.h"

namespace manager {

/// Empty for a type that the table lacks.
std::string_view MechanismName(CK_MECHANISM_TYPE type);

/// "CKF_HW CKF_SIGN "
std::string MechanismFlagNames(CK_FLAGS flags);

}  // namespace manager
