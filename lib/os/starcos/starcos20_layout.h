#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/cards/os/card_os.h"
#include "lib/cards/token/key_limits.h"
#include "lib/os/starcos/starcos_aids.h"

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

/// DELETE FILE of the MF and all that it holds, in the class of the card's own commands.
inline constexpr std::string_view kDeleteMasterFile = "80E40000023F00";

/// The lengths of the zr profile's user PIN, as the installer takes it and the token information gives it; the token
/// takes its SO PIN in the same lengths.
inline constexpr SizeRange kZrPinLengths{4, kPinFieldSize};
/// The lengths of the SO PIN that the installer takes: up to the PIN field that it is written into.
inline constexpr SizeRange kZrInstalledSOPinLengths{6, kPinFieldSize};

/// A PIN that our zr installer makes: its key number, and the command that makes it. The card takes these commands as
/// CREATE KEY; they are no well-formed APDUs and go out as they are, followed by the PIN, so no byte of them can be
/// read as the key number.
struct InstalledPin {
    uint8_t reference;
    std::string_view command;
};
/// The card PIN of the MF.
inline constexpr InstalledPin kCardPin{0x81, "92E611653AE82D102850A75496482448807092D88F463493"};
/// The zr application's user PIN and SO PIN.
inline constexpr InstalledPin kZrUserPin{0x82, "58A252342CB82A3741216D090C834155345413B12C393924"};
inline constexpr InstalledPin kZrSOPin{0x83, "09D291768DA22D3888113A1F1B682249534797E54F713776"};

/// The first key number of every layout: keys are numbered across the card, after its PINs. The AET layout keeps these
/// numbers as its key references on every card it lies on.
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
