#pragma once

#include <cstdint>

/// The files and PINs that the zr applet creates when it is personalised.
namespace tul::java_layout {

inline constexpr uint16_t kZrDirectory = 0x2001;
inline constexpr uint16_t kZrTokenInfo = 0x0002;

inline constexpr uint16_t kPkcs15Directory = 0x5015;
inline constexpr uint16_t kObjectDirectory = 0x5031;
inline constexpr uint16_t kTokenInfo = 0x5032;
inline constexpr uint16_t kAuthenticationObjects = 0x4408;

inline constexpr uint8_t kUserPin = 0x01;
inline constexpr uint8_t kSoPin = 0x02;
inline constexpr uint8_t kCardPin = 0x73;

}  // namespace tul::java_layout
