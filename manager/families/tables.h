#pragma once

#include "manager/shell/families.h"

namespace manager {

/// All card families that the manager has.
const Families& KnownFamilies();

}  // namespace manager
