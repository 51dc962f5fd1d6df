#pragma once

#include "sim/core/native_card.h"

/// The bare core, with a little of everything on it:
///
///     3F00              anyone may create and delete files
///       2F00            EF.DIR: 4F and kApplicationId
///       0001            kLongFile
///       0002            kPrivateFile
///       0003            kRecordFile
///       5000            kApplication, named kApplicationId; creating and deleting needs the user PIN
///         5001          kApplicationFile
namespace sim::iso {

inline constexpr std::string_view kHistoricalBytes = "53494d2d49534f";
inline constexpr std::string_view kApplicationId = "f04b454c5649534f";

/// "123456" with 3 tries. Both PINs take 4 to 16 bytes and may be filled up with FF.
inline constexpr uint8_t kUserPin = 0x81;
/// "12345678" with 10 tries. It unblocks the user PIN.
inline constexpr uint8_t kSoPin = 0x82;

/// 600 bytes, of which byte i is i modulo 251; open to anyone.
inline constexpr uint16_t kLongFile = 0x0001;
/// "private", read and written after the user PIN.
inline constexpr uint16_t kPrivateFile = 0x0002;
/// The records "one", "two" and "three".
inline constexpr uint16_t kRecordFile = 0x0003;
inline constexpr uint16_t kApplication = 0x5000;
/// "application", written after the user PIN.
inline constexpr uint16_t kApplicationFile = 0x5001;

/// Under T=1 it also takes extended lengths.
std::unique_ptr<NativeCard> MakeCard(Protocol protocol = Protocol::T0);

}  // namespace sim::iso
