#pragma once

#include <string>

#include "lib/core/blob.h"

// The settings for PIV cards that the module and the token manager share.

namespace tul {

class PIVToken;

/// Loads as many retired keys as the card announces, up to PIV_RETIRED_CERT_NUMBER (2 unless it is set).
void LoadConfiguredRetiredKeys(PIVToken& token);

/// The settings key for the administration key. It is named by the ATR, so all cards of a type share it.
std::string PIVAdminKeyPath(PIVToken& token);
/// PIV_3DES_KEY: hexadecimal text as it was typed, or empty. Never log it.
std::string LoadPIVAdminKey(std::string_view path);
/// Writes it where only this user can read it. False if that fails.
[[nodiscard]] bool StorePIVAdminKey(std::string_view path, std::string_view text);

}  // namespace tul
