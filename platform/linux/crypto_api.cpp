#include "platform/crypto_api.h"

#include "platform/settings.h"

namespace platform {
namespace {

template <class... Arguments>
capi::Result Fail(Arguments...) {
    return 0;
}

class WithoutProviders : public CryptoApi {
public:
    std::optional<capi::Calls> Bind() override {
        capi::Calls calls{};
        calls.ForEach([](const char*, auto& call) { call = Fail; });
        return calls;
    }

    uint32_t GetLastError() override { return capi::kErrorProviderNotDefined; }

    std::string ProviderNameForCard(std::span<const uint8_t> atr) override {
        constexpr char kDigits[] = "0123456789abcdef";
        std::string name;
        for (const uint8_t byte : atr) name += {kDigits[byte >> 4], kDigits[byte & 0x0F]};
        return Settings::Get().Read(kCardProvidersKey, name).value_or("");
    }

    std::optional<std::vector<std::string>> CardNamesForATR(std::span<const uint8_t>) override { return {}; }
};

}  // namespace

CryptoApi& CryptoApi::Native() {
    static auto* const service = new WithoutProviders;
    return *service;
}

}  // namespace platform
