/*
 * Reads typed values from the platform's settings, where the key comes before the name, the
 * reverse of the order here. Nothing is cached: each call asks the settings again.
 */
#include "lib/cards/configuration.h"

namespace tul {
namespace {

constexpr size_t kTextLimit = 1024;

}  // namespace

std::optional<bool> ReadRegistryBool(std::string_view name, std::string_view key) {
    const auto number = ReadRegistryDword(name, key);
    if (!number) return std::nullopt;
    return *number != 0;
}

std::optional<uint32_t> ReadRegistryDword(std::string_view name, std::string_view key) {
    return platform::Settings::Get().ReadNumber(key, name);
}

std::optional<std::string> ReadRegistryString(std::string_view name, std::string_view key) {
    auto text = platform::Settings::Get().Read(key, name);
    // The longest text returned has 1023 bytes. The caller can't tell a longer one from a missing
    // one.
    if (text && text->size() >= kTextLimit) return std::nullopt;
    return text;
}

std::optional<std::string> UserCardsPath() {
    // The limit on texts holds here too, so an overlong KLVR_HOME gives no path.
    const auto home = ReadRegistryString("KLVR_HOME");
    if (!home) return std::nullopt;
    return *home + "/ATRList.ini";
}

}  // namespace tul
