#pragma once

#include <optional>
#include <string>

#include "lib/cards/os/card_os.h"

namespace tul {

/// The SO PIN of our applet in each of its layouts, where a personalisation asks for no other: its lengths and the
/// tries it has.
inline constexpr SizeRange kAppletSOPinLength{6, 10};
inline constexpr uint16_t kAppletSOPinRetries = 10;

/// What the zr applet is personalised with, in either of its layouts. The defaults are those of the PKCS#11 module.
struct JavaProfileParameters {
    Blob serialNumber{};  ///< At most 16 bytes. Empty: the chip's own, as hexadecimal text.
    Blob cardPin{};       ///< It guards the erasure. Cut, or filled with zeros, to 10 bytes.
    Blob soPin{};
    Blob userPin{};
    std::string label{};  ///< Empty: one made from the card's name.
    uint16_t userPinRetries = 3;
    bool withLibrary = false;  ///< Load the build that imports a library package. Only the zr profile has one.
    SizeRange userPinLength{4, 10};
    SizeRange soPinLength = kAppletSOPinLength;
    uint16_t soPinRetries = kAppletSOPinRetries;
    /// The bytes to reserve for files. At most 65535 are asked for, and fewer if the card refuses.
    uint32_t memorySize = 10240;
};

inline constexpr uint32_t kPIVMemorySize = 28328;

/// The setting MEMORY_SIZE_BYTE: the bytes to reserve for a profile's files, where it is set.
std::optional<uint32_t> ConfiguredMemorySize();

/// The setting JAVA_CARD_PIN: the card PIN that the token manager gives to the cards it personalises.
Blob ManagerCardPin();

}  // namespace tul
