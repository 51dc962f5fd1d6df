#pragma once

#include <cstddef>
#include <cstdint>

/// The references of the keys and PINs of a PIV application (NIST SP 800-73), and the lengths of its PINs.
namespace tul::piv {

namespace reference {
inline constexpr uint8_t Pin = 0x80;
inline constexpr uint8_t Puk = 0x81;
inline constexpr uint8_t FirstRetired = 0x82;
inline constexpr uint8_t Authentication = 0x9A;
inline constexpr uint8_t Administration = 0x9B;
inline constexpr uint8_t Signature = 0x9C;
inline constexpr uint8_t KeyManagement = 0x9D;
inline constexpr uint8_t CardAuthentication = 0x9E;
}  // namespace reference

/// The PIN and the PUK go to the card in a field of this size.
inline constexpr size_t kLongestPin = 8;
/// The shortest PIN and PUK of the standard; Gemalto's applets take shorter ones.
inline constexpr size_t kShortestPin = 6;
inline constexpr size_t kShortestGemaltoPin = 4;

}  // namespace tul::piv
