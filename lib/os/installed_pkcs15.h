#pragma once

#include <span>
#include <string_view>

#include "lib/cards/os/card_os.h"
#include "lib/core/blob.h"
#include "lib/pkcs15/card_files.h"

// The PKCS#15 application (pkcs15::kApplicationId) that our installers put on ABACOS, TimeCOS, Feitian and plusID
// cards: its DF in the MF, its fixed files, the directory files that its ODF lists and the PIN objects of its AODF. A
// family gives the id of its first directory file, which directories it makes, and its PINs; the rest is the same on
// all of them.
namespace tul::installed_pkcs15 {

inline constexpr uint16_t kApplicationDF = pkcs15::kApplicationDF;
/// The application file of ABACOS and plusID cards, of 48 bytes.
inline constexpr uint16_t kApplicationFile = 0x5600;
inline constexpr size_t kApplicationFileSize = 48;

/// A directory file n: its entry in the ODF is A0 + n, and its id that of the family's first directory file + n.
enum class Directory : uint8_t { PrKDF = 0, PuKDF = 1, SKDF = 3, CDF = 4, DODF = 7, AODF = 8 };

/// Every directory, in the order of the ODF.
inline constexpr Directory kAllDirectories[] = {Directory::PrKDF, Directory::PuKDF, Directory::SKDF,
                                                Directory::CDF,   Directory::DODF,  Directory::AODF};

/// The directory files of a family's application.
struct DirectoryFiles {
    uint16_t first;  ///< The PrKDF's.

    constexpr uint16_t operator[](Directory directory) const {
        return static_cast<uint16_t>(first + static_cast<uint16_t>(directory));
    }
};

/// The ODF: for each listed directory, a path of its one file id in the application.
Blob ODF(DirectoryFiles files, std::span<const Directory> listed = kAllDirectories);

/// A PIN of the AODF: the lengths that it allows and its reference on the card.
struct PinObject {
    SizeRange lengths;
    uint8_t reference;
};
/// The authIds of the user's PIN object, which the private keys name, and of the SO's.
inline constexpr uint8_t kUserAuthId = 0x01;
inline constexpr uint8_t kSOAuthId = 0x02;
/// The user's PIN object, and the SO's, which no other PIN protects.
Blob PinObjects(const PinObject& user, const PinObject& so);

}  // namespace tul::installed_pkcs15
