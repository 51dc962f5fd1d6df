#pragma once

#include <cstdint>

namespace tul {

/// A set of the calls that a family's token refuses outright, even for objects that never reach the card. It is stated
/// once, next to the token's library class and its KeyLimits, and read as it stands by the PKCS#11 module (these calls
/// are CKR_FUNCTION_NOT_SUPPORTED) and by the token manager (it does not offer the commands that make them).
///
/// A row states only what the token refuses as a whole. Where the module refuses a call that the library still serves
/// (a card may keep a kind of key that the module offers no mechanism for), or the manager hides a command that the
/// module allows, that is the layer's own rule, and stays in its traits or its token.
using TokenCalls = uint32_t;

namespace call {
inline constexpr TokenCalls CreatePublicKey = 1 << 0;
inline constexpr TokenCalls CreatePrivateKey = 1 << 1;
inline constexpr TokenCalls CreateCertificate = 1 << 2;
inline constexpr TokenCalls CreateData = 1 << 3;
inline constexpr TokenCalls CreateSecretKey = 1 << 4;
inline constexpr TokenCalls GenerateKeyPair = 1 << 5;
inline constexpr TokenCalls GenerateKey = 1 << 6;
inline constexpr TokenCalls InitPIN = 1 << 7;
inline constexpr TokenCalls SetPIN = 1 << 8;
inline constexpr TokenCalls SetSOPIN = 1 << 9;
inline constexpr TokenCalls SeedRandom = 1 << 10;
inline constexpr TokenCalls GenerateRandom = 1 << 11;

inline constexpr TokenCalls AnyNewObject = CreatePublicKey | CreatePrivateKey | CreateCertificate | CreateData |
                                           CreateSecretKey | GenerateKeyPair | GenerateKey;
}  // namespace call

}  // namespace tul
