#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/settings.h"

namespace tul {

// A value of the settings. One that is missing or not of the type asked for is nothing, and the caller's default holds.

/// Any number other than 0 is true.
std::optional<bool> ReadRegistryBool(std::string_view name, std::string_view key = platform::kProductKey);
std::optional<uint32_t> ReadRegistryDword(std::string_view name, std::string_view key = platform::kProductKey);
/// A text of 1024 bytes or more counts as missing.
std::optional<std::string> ReadRegistryString(std::string_view name, std::string_view key = platform::kProductKey);

/// The path of ATRList.ini, the list of user-defined cards; nothing unless KLVR_HOME is set.
std::optional<std::string> UserCardsPath();

}  // namespace tul
