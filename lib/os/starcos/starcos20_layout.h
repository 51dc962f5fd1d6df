#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "lib/cards/os/card_os.h"
#include "lib/cards/token/key_limits.h"

// The files and keys of the layouts on StarCOS SPK 2.x, and of the Java cards that answer its key commands: our zr
// profile and the AET layout. Keys are entries in the key-header file of the application (starcos_key_records.h),
// numbered from 84; the values of the AET layout lie packed in two shared EFs, whose free room the UnusedSpace file
// counts.
namespace tul::starcos {

/// The key-header file in the current DF.
inline constexpr uint16_t kKeyHeaderFile = 0x4601;
/// The PKCS#15 UnusedSpace file.
inline constexpr uint16_t kUnusedSpaceFile = 0x5033;
/// The shared value files: certificates and public data objects, and private data objects.
inline constexpr uint16_t kPublicValuesFile = 0x4300;
inline constexpr uint16_t kPrivateValuesFile = 0x4301;

/// The lengths of the zr profile's user PIN, as the installer takes it and the token information gives it; the token
/// takes its SO PIN in the same lengths.
inline constexpr SizeRange kZrPinLengths{4, 8};
/// The lengths of the SO PIN that the installer takes.
inline constexpr SizeRange kZrInstalledSOPinLengths{6, 8};

/// The first key number of every layout.
inline constexpr uint8_t kFirstKeyNumber = 0x84;
/// The key numbers from the first that our zr installer gives entries.
inline constexpr size_t kZrKeyCount = 6;
/// The one RSA key size that the card generates, and that its layouts import.
inline constexpr size_t kRSAKeyBits = 1024;
inline constexpr std::array<size_t, 1> kOfferedRSABits{kRSAKeyBits};
/// The keys of the zr profile and of the AET layout.
inline constexpr KeyLimits kKeyLimits{.rsaBits = SizeRange{kRSAKeyBits, kRSAKeyBits},
                                      .offeredRSABits = kOfferedRSABits};
/// The most bytes of a public exponent that a key's entry holds.
inline constexpr size_t kMaxExponentSize = 4;

}  // namespace tul::starcos
