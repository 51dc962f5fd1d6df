#pragma once

#include "lib/cards/os/card_os.h"

/// The PINs that the FINEID applet is personalised with.
namespace tul::fineid {

inline constexpr uint8_t kUserPin = 0x81;
inline constexpr uint8_t kSignaturePin = 0x82;
/// Both are filled with zeros to this size.
inline constexpr size_t kPinSize = 8;

inline constexpr SizeRange kUserPinLength{4, kPinSize};
inline constexpr SizeRange kSignaturePinLength{6, kPinSize};

}  // namespace tul::fineid
