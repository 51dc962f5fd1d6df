#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/folders.h"
#include "platform/service.h"

namespace platform {

/// Where an application finds the private key of a stored certificate. Names are UTF-8.
struct KeyProviderInfo {
    static constexpr uint32_t kSetKeyContext = 1;
    static constexpr uint32_t kKeyExchange = 1;
    static constexpr uint32_t kSignature = 2;

    std::string containerName;
    std::string providerName;
    uint32_t providerType = 1;
    uint32_t flags = kSetKeyContext;
    uint32_t keySpec = kKeyExchange;

    bool operator==(const KeyProviderInfo&) const = default;
};

/// The personal certificate store "MY", of the user and of the machine. A certificate is known by its exact DER.
class CertificateStore : public Service<CertificateStore> {
public:
    static CertificateStore& Native();

    virtual std::optional<KeyProviderInfo> Find(Scope scope, std::span<const uint8_t> der) = 0;
    /// Replaces an equal certificate. After a failure the store is as it was.
    [[nodiscard]] virtual bool Add(Scope scope, std::span<const uint8_t> der, const KeyProviderInfo& key) = 0;
    /// False if it is not there, or stays.
    [[nodiscard]] virtual bool Remove(Scope scope, std::span<const uint8_t> der) = 0;
};

}  // namespace platform
