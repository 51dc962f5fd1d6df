#include "manager/libext/registry.h"

#include "lib/cards/configuration.h"

namespace manager {

bool WriteRegistryDword(std::string_view key, std::string_view name, uint32_t value) {
    return platform::Settings::Get().Write(platform::Scope::Machine, key, name, std::to_string(value));
}

bool WriteRegistryString(std::string_view key, std::string_view name, std::string_view value) {
    return platform::Settings::Get().Write(platform::Scope::User, key, name, value);
}

std::string ReadHklmString(std::string_view key, std::string_view name) {
    return tul::ReadRegistryString(name, key).value_or("");
}

uint32_t GetDefaultProviderType(std::string_view providerName) {
    constexpr uint32_t kRsaFull = 1;
    const std::string key = "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\" + std::string(providerName);
    return tul::ReadRegistryDword("Type", key).value_or(kRsaFull);
}

}  // namespace manager
