#include "manager/dialogs/csp_info.h"

#include <cstring>
#include <optional>
#include <span>

#include "lib/core/exceptions.h"
#include "manager/libext/catalogue.h"
#include "manager/libext/csp_system.h"

namespace manager {
namespace {

namespace capi = platform::capi;

struct NamedValue {
    uint32_t value;
    const char* name;
};

constexpr NamedValue kAlgorithmIds[] = {
    {0x2200, "CALG_DSS_SIGN"},    {0x2400, "CALG_RSA_SIGN"}, {0x6601, "CALG_DES"},     {0x6602, "CALG_RC2"},
    {0x6603, "CALG_3DES"},        {0x6609, "CALG_3DES_112"}, {0x660E, "CALG_AES_128"}, {0x660F, "CALG_AES_192"},
    {0x6610, "CALG_AES_256"},     {0x6611, "CALG_AES"},      {0x6801, "CALG_RC4"},     {0x8001, "CALG_MD2"},
    {0x8002, "CALG_MD4"},         {0x8003, "CALG_MD5"},      {0x8004, "CALG_SHA"},     {0x8005, "CALG_MAC"},
    {0x8008, "CALG_SSL3_SHAMD5"}, {0x8009, "CALG_HMAC"},     {0x800C, "CALG_SHA_256"}, {0x800D, "CALG_SHA_384"},
    {0x800E, "CALG_SHA_512"},     {0xA400, "CALG_RSA_KEYX"},
};

constexpr uint32_t kClassBits = 0xE000;
constexpr NamedValue kAlgorithmClasses[] = {
    {0x2000, "Signature"}, {0x6000, "Encrypt"}, {0x8000, "Hash"}, {0xA000, "Exchange"}};

/// In the order in which they are tried.
constexpr NamedValue kProviderTypes[] = {
    {capi::kProviderRsaAes, "RSA AES (Signature and Key Exchange)"},
    {capi::kProviderRsaFull, "RSA Full (Signature and Key Exchange)"},
};

const char* NameOf(std::span<const NamedValue> table, uint32_t value, const char* otherwise = "Unknown") {
    for (const NamedValue& row : table) {
        if (row.value == value) return row.name;
    }
    return otherwise;
}

CSPInfo::Algorithm Describe(const capi::AlgorithmEntry& entry) {
    const std::string_view name(entry.name, std::min<size_t>(entry.nameLength, sizeof entry.name));
    std::string bits = std::to_string(entry.bits);
    bits.resize(std::max<size_t>(bits.size(), 4), ' ');
    return {std::string(name.substr(0, name.find('\0'))), NameOf(kAlgorithmClasses, entry.id & kClassBits), bits,
            NameOf(kAlgorithmIds, entry.id)};
}

/// A context without keys, which touches no card.
class Provider {
public:
    Provider(const capi::Calls& calls, const std::string& name) : calls_(calls) {
        for (const NamedValue& type : kProviderTypes) {
            acquired_ = calls_.CryptAcquireContextA(&context_, "", name.c_str(), type.value, capi::kVerifyContext);
            if (acquired_) return;
        }
    }
    ~Provider() {
        if (acquired_) calls_.CryptReleaseContext(context_, 0);
    }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    bool IsAcquired() const { return acquired_; }

    std::optional<uint32_t> Number(uint32_t parameter) const {
        uint32_t value = 0;
        uint32_t length = 0;
        if (!calls_.CryptGetProvParam(context_, parameter, nullptr, &length, 0) || length != sizeof value ||
            !calls_.CryptGetProvParam(context_, parameter, reinterpret_cast<uint8_t*>(&value), &length, 0)) {
            return std::nullopt;
        }
        return value;
    }

    std::vector<CSPInfo::Algorithm> Algorithms() const {
        std::vector<CSPInfo::Algorithm> algorithms;
        for (uint32_t flags = capi::kFirst;; flags = 0) {
            uint8_t buffer[1024] = {};
            uint32_t length = sizeof buffer;
            if (!calls_.CryptGetProvParam(context_, capi::kParamAlgorithms, buffer, &length, flags)) return algorithms;
            capi::AlgorithmEntry entry;
            std::memcpy(&entry, buffer, sizeof entry);
            algorithms.push_back(Describe(entry));
        }
    }

private:
    const capi::Calls& calls_;
    capi::Handle context_ = 0;
    bool acquired_ = false;
};

std::string ProviderNameFor(tul::CSPSystem& system, const std::string& readerName) {
    return tul::MakeRef<tul::CSPSlot>(system, readerName, /*holdsSubsystem=*/true)->GetCSPName();
}

}  // namespace

template <class Step>
bool CSPInfo::Attempt(const char* otherFailure, Step step) {
    try {
        step(*tul::MakeRef<tul::CSPSystem>());
        return true;
    } catch (const tul::Exception& error) {
        // The dialog shows the error.
        errorText_ = Translate(error.what());
    } catch (const std::exception&) {
        // The dialog shows the error.
        errorText_ = Translate(otherFailure);
    }
    return false;
}

bool CSPInfo::FindCspName(const std::string& readerName) {
    return Attempt("CSP Provider name not found.",
                   [&](tul::CSPSystem& system) { providerName_ = ProviderNameFor(system, readerName); });
}

bool CSPInfo::Fill(const std::string& readerName) {
    return FindCspName(readerName) && Attempt("CSP Info reading error.", [&](const tul::CSPSystem& system) {
               const Provider provider(system.GetCalls(), providerName_);
               if (!provider.IsAcquired()) return;
               if (const auto version = provider.Number(capi::kParamVersion)) {
                   providerVersion_ = std::to_string(*version >> 8 & 0xFF) + "." + std::to_string(*version & 0xFF);
               }
               if (const auto type = provider.Number(capi::kParamType))
                   providerType_ = NameOf(kProviderTypes, *type, "");
               algorithms_ = provider.Algorithms();
           });
}

}  // namespace manager
