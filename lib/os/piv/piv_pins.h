#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/cards/os/card_os.h"
#include "lib/os/java/card_types.h"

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

/// The lengths of the user PIN of a PIV applet on a Java card of that type, which the installer and the token both
/// hold to: a PIN that the one writes, the other takes.
constexpr SizeRange UserPinLengths(int32_t javaCardType) {
    const bool gemalto = javaCardType == java_type::Gemalto || javaCardType == java_type::GemaltoGx4;
    return {gemalto ? kShortestGemaltoPin : kShortestPin, kLongestPin};
}

}  // namespace tul::piv
