#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/service.h"

namespace platform {

/// The part of CryptoAPI that the manager uses, with that interface's names, arguments and numbers.
namespace capi {

/// Of a provider context, a key or a hash.
using Handle = uintptr_t;
/// 0 is failure, and CryptoApi::GetLastError tells which.
using Result = int32_t;

inline constexpr uint32_t kProviderRsaFull = 1;
inline constexpr uint32_t kProviderRsaAes = 24;

/// Acquires a context that has no keys.
inline constexpr uint32_t kVerifyContext = 0xF0000000;

// Provider parameters.
inline constexpr uint32_t kParamAlgorithms = 1;  ///< One AlgorithmEntry with each call.
inline constexpr uint32_t kParamVersion = 5;     ///< The low byte is the minor version, the next the major.
inline constexpr uint32_t kParamType = 16;
inline constexpr uint32_t kParamEnumContainers = 2;
inline constexpr uint32_t kParamAdminPin = 31;
inline constexpr uint32_t kParamKeyExchangePin = 32;
inline constexpr uint32_t kParamUniqueContainer = 36;
/// Starts an enumeration.
inline constexpr uint32_t kFirst = 1;

// Acquiring a context.
inline constexpr uint32_t kNewKeySet = 0x08;
inline constexpr uint32_t kSilent = 0x40;

// Which of a container's two keys.
inline constexpr uint32_t kKeyExchange = 1;
inline constexpr uint32_t kSignature = 2;

inline constexpr uint32_t kKeyParamCertificate = 26;
inline constexpr uint32_t kHashParamValue = 2;
inline constexpr uint32_t kPublicKeyBlob = 6;
/// Signs the bare hash, without the DigestInfo around it.
inline constexpr uint32_t kNoHashOid = 1;

// Algorithm identifiers.
inline constexpr uint32_t kAlgorithmMD2 = 0x8001;
inline constexpr uint32_t kAlgorithmMD5 = 0x8003;
inline constexpr uint32_t kAlgorithmSHA1 = 0x8004;
inline constexpr uint32_t kAlgorithmSSL3SHAMD5 = 0x8008;

inline constexpr uint32_t kErrorBadKeySet = 0x80090016;
inline constexpr uint32_t kErrorProviderNotDefined = 0x80090019;

struct AlgorithmEntry {
    uint32_t id;
    uint32_t bits;
    uint32_t nameLength;
    char name[20];
};

struct Calls {
    using GetParam = Result(Handle object, uint32_t parameter, uint8_t* value, uint32_t* length, uint32_t flags);
    using SetParam = Result(Handle object, uint32_t parameter, const uint8_t* value, uint32_t flags);

    Result (*CryptAcquireContextA)(Handle* context, const char* container, const char* provider, uint32_t type,
                                   uint32_t flags);
    Result (*CryptReleaseContext)(Handle context, uint32_t flags);
    GetParam* CryptGetProvParam;
    Result (*CryptDestroyKey)(Handle key);
    Result (*CryptGetUserKey)(Handle context, uint32_t keyUse, Handle* key);
    SetParam* CryptSetProvParam;
    GetParam* CryptGetKeyParam;
    Result (*CryptCreateHash)(Handle context, uint32_t algorithm, Handle key, uint32_t flags, Handle* hash);
    Result (*CryptDestroyHash)(Handle hash);
    SetParam* CryptSetHashParam;
    GetParam* CryptGetHashParam;
    Result (*CryptHashData)(Handle hash, const uint8_t* data, uint32_t length, uint32_t flags);
    Result (*CryptSignHashA)(Handle hash, uint32_t keyUse, const char* description, uint32_t flags, uint8_t* signature,
                             uint32_t* length);
    Result (*CryptDecrypt)(Handle key, Handle hash, int32_t last, uint32_t flags, uint8_t* data, uint32_t* length);
    SetParam* CryptSetKeyParam;
    Result (*CryptExportKey)(Handle key, Handle wrappingKey, uint32_t form, uint32_t flags, uint8_t* data,
                             uint32_t* length);
    Result (*CryptGenKey)(Handle context, uint32_t algorithm, uint32_t flags, Handle* key);
    Result (*CryptGenRandom)(Handle context, uint32_t length, uint8_t* data);

    /// Calls `visit(name, pointer)` for each of them, in order.
    template <class Visitor>
    void ForEach(Visitor visit) {
        visit("CryptAcquireContextA", CryptAcquireContextA);
        visit("CryptReleaseContext", CryptReleaseContext);
        visit("CryptGetProvParam", CryptGetProvParam);
        visit("CryptDestroyKey", CryptDestroyKey);
        visit("CryptGetUserKey", CryptGetUserKey);
        visit("CryptSetProvParam", CryptSetProvParam);
        visit("CryptGetKeyParam", CryptGetKeyParam);
        visit("CryptCreateHash", CryptCreateHash);
        visit("CryptDestroyHash", CryptDestroyHash);
        visit("CryptSetHashParam", CryptSetHashParam);
        visit("CryptGetHashParam", CryptGetHashParam);
        visit("CryptHashData", CryptHashData);
        visit("CryptSignHashA", CryptSignHashA);
        visit("CryptDecrypt", CryptDecrypt);
        visit("CryptSetKeyParam", CryptSetKeyParam);
        visit("CryptExportKey", CryptExportKey);
        visit("CryptGenKey", CryptGenKey);
        visit("CryptGenRandom", CryptGenRandom);
    }
};

}  // namespace capi

/// The system's cryptographic service providers. Linux has none: there every call is present, and fails.
class CryptoApi : public Service<CryptoApi> {
public:
    static CryptoApi& Native();

    /// Nothing if the system's library can't be loaded; a call that it lacks is null. They stay valid for good.
    virtual std::optional<capi::Calls> Bind() = 0;
    /// Why this thread's last call has failed.
    virtual uint32_t GetLastError() = 0;

    /// The provider that is registered for cards with this ATR; empty if none is. On Linux it is the value named by the
    /// ATR, in hexadecimal, under the settings key kCardProvidersKey.
    virtual std::string ProviderNameForCard(std::span<const uint8_t> atr) = 0;
    /// The names under which the system's card database knows cards with this ATR, in its order; nothing if the
    /// database can't be asked. Linux has no such database.
    virtual std::optional<std::vector<std::string>> CardNamesForATR(std::span<const uint8_t> atr) = 0;
};

inline constexpr char kCardProvidersKey[] = "Software\\quorrelvantix\\kelvarin\\CardProviders";

}  // namespace platform
