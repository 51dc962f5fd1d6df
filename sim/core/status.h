#pragma once

#include <cstdint>

namespace sim {

/// Status words of ISO 7816-4.
namespace sw {
inline constexpr uint16_t Ok = 0x9000;
inline constexpr uint16_t MoreData = 0x6100;  ///< plus the number of bytes
inline constexpr uint16_t EndOfFile = 0x6282;
inline constexpr uint16_t VerificationFailed = 0x6300;
inline constexpr uint16_t TriesLeft = 0x63C0;  ///< plus the number of tries
inline constexpr uint16_t MemoryFailure = 0x6581;
inline constexpr uint16_t WrongLength = 0x6700;
inline constexpr uint16_t LastCommandExpected = 0x6883;
inline constexpr uint16_t WrongFileType = 0x6981;
inline constexpr uint16_t NotAuthorised = 0x6982;
inline constexpr uint16_t Blocked = 0x6983;
inline constexpr uint16_t UnusableData = 0x6984;
inline constexpr uint16_t ConditionsNotMet = 0x6985;
inline constexpr uint16_t NoCurrentFile = 0x6986;
inline constexpr uint16_t WrongSecureMessaging = 0x6988;
inline constexpr uint16_t WrongData = 0x6A80;
inline constexpr uint16_t NotSupported = 0x6A81;
inline constexpr uint16_t FileNotFound = 0x6A82;
inline constexpr uint16_t RecordNotFound = 0x6A83;
inline constexpr uint16_t NoMemory = 0x6A84;
inline constexpr uint16_t WrongParameters = 0x6A86;
inline constexpr uint16_t ReferenceNotFound = 0x6A88;
inline constexpr uint16_t FileExists = 0x6A89;
inline constexpr uint16_t WrongOffset = 0x6B00;
inline constexpr uint16_t WrongLe = 0x6C00;  ///< plus the right Le
inline constexpr uint16_t UnknownInstruction = 0x6D00;
inline constexpr uint16_t UnknownClass = 0x6E00;
}  // namespace sw

/// Thrown anywhere inside a card to end the command with this status word.
struct Refusal {
    uint16_t status;
};

inline void Require(bool condition, uint16_t status) {
    if (!condition) throw Refusal{status};
}

}  // namespace sim
