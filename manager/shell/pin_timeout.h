#pragma once

#include "manager/shell/prompts.h"

namespace manager {

/// Whether the administrator has set a time-out for the user PIN, even one of 0. Only then can it be changed here.
bool HasUserPinTimeout();

/// Shows the time-out and lets the user choose another. The setting is the machine's, so the system may ask for the
/// administrator's rights.
void ChangeUserPinTimeout(Prompts& prompts);

}  // namespace manager
