#pragma once

#include <cstdint>

#include "lib/pkcs15/card_files.h"

/// The files and PINs that the zr applet creates when it is personalised.
namespace tul::java_layout {

inline constexpr uint16_t kZrDirectory = 0x2001;
inline constexpr uint16_t kZrTokenInfo = 0x0002;

inline constexpr uint16_t kPkcs15Directory = pkcs15::kApplicationDF;
inline constexpr uint16_t kObjectDirectory = pkcs15::kODFFile;
inline constexpr uint16_t kTokenInfo = pkcs15::kTokenInfoFile;
inline constexpr uint16_t kAuthenticationObjects = 0x4408;

inline constexpr uint8_t kUserPin = 0x01;
inline constexpr uint8_t kSoPin = 0x02;
inline constexpr uint8_t kCardPin = 0x73;

}  // namespace tul::java_layout
