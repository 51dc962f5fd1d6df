#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What the manager does with the settings beyond lib/cards/configuration.h.

namespace manager {

/// Stores a machine-wide number. False if that fails, as it does for a user who is no administrator.
[[nodiscard]] bool WriteRegistryDword(std::string_view key, std::string_view name, uint32_t value);

/// Stores a text where only the user can read it: the texts that the manager writes are card administration keys.
[[nodiscard]] bool WriteRegistryString(std::string_view key, std::string_view name, std::string_view value);

/// Empty if the value is missing or too long.
std::string ReadHklmString(std::string_view key, std::string_view name);

/// The type under which a CryptoAPI provider is registered; 1 if it is not.
uint32_t GetDefaultProviderType(std::string_view providerName);

}  // namespace manager
