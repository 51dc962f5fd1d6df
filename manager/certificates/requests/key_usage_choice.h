#pragma once

#include <set>

#include "manager/certificates/extensions/key_usage.h"

namespace tulGUI {

using KeyUsageChoice = std::set<KeyUsageBit>;

/// The usages that stay checked once a click has toggled one in `checked`. Encipher-only and decipher-only exclude
/// every other usage; with `signatureForced`, any usage implies digital signature.
KeyUsageChoice ChoiceAfterClick(KeyUsageChoice checked, KeyUsageBit clicked, bool signatureForced);

}  // namespace tulGUI
