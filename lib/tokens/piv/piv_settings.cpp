/*
 * Applies the limit on retired keys to a token, and reads and writes the administration key's text
 * under a path that ends in the card's ATR.
 */
#include "lib/tokens/piv/piv_settings.h"

#include "lib/cards/configuration.h"
#include "lib/cards/readers/slot.h"
#include "lib/core/conversions.h"
#include "lib/tokens/piv/piv_token.h"

namespace tul {
namespace {

constexpr auto kAdminKey = "PIV_3DES_KEY";
constexpr uint32_t kDefaultRetiredKeys = 2;

}  // namespace

void LoadConfiguredRetiredKeys(PIVToken& token) {
    const size_t limit = ReadRegistryDword("PIV_RETIRED_CERT_NUMBER").value_or(kDefaultRetiredKeys);
    // A limit of 0 loads nothing and does not ask for the count. A limit of 5 with 3 keys
    // announced loads 3.
    if (limit != 0) token.LoadRetiredKeys(std::min(limit, token.GetKeysWithOnCardCerts()));
}

std::string PIVAdminKeyPath(PIVToken& token) {
    return std::string(platform::kProductKey) + "\\" + blob2hex(token.GetCardAccess().GetSlot().GetATR());
}

std::string LoadPIVAdminKey(std::string_view path) {
    return ReadRegistryString(kAdminKey, path).value_or("");
}

bool StorePIVAdminKey(std::string_view path, std::string_view text) {
    return platform::Settings::Get().Write(platform::Scope::User, path, kAdminKey, text);
}

}  // namespace tul
