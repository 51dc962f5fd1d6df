#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

#include "lib/cards/os/card_os.h"
#include "lib/os/profile_probe.h"
#include "lib/pkcs15/card_files.h"

// The PKCS#15 application of the HiPath layout on CardOS chips, as the installer writes it and the token reads it: DF
// 5015 with a directory file for each kind of object, and beside each directory the DF that holds its objects' files.

namespace tul::hipath {

inline constexpr std::string_view kApplication = pkcs15::kApplicationId;

/// A directory of the application, its entry in the ODF, and the DF of its objects' files.
struct Directory {
    uint16_t directory;
    uint16_t df;
    /// The choice of the ODF that names the directory.
    uint8_t odfTag;
    /// The refusals of the installer's CREATE FILE.
    std::string_view directoryWhat;
    std::string_view dfWhat;
};

inline constexpr Directory kPrivateKeys{0x4400, 0x5072, 0xA0, "CREATE FILE EF(PrKDF) error",
                                        "CREATE FILE DF(0x5072) error"};
inline constexpr Directory kPublicKeys{0x4401, 0x5075, 0xA1, "CREATE FILE EF(PuKDF) error",
                                       "CREATE FILE DF(Public Keys) error"};
inline constexpr Directory kSecretKeys{0x4403, 0x536B, 0xA3, "CREATE FILE EF(SKDF) error",
                                       "CREATE FILE DF(Secret Keys) error"};
inline constexpr Directory kCertificates{0x4404, 0x4304, 0xA4, "CREATE FILE EF(CDF) error",
                                         "CREATE FILE DF(Certificates) 0x4304 error"};
inline constexpr Directory kData{0x4407, 0x4444, 0xA7, "CREATE FILE EF(DODF) error", "CREATE FILE DF(Data) error"};
/// In the order of the ODF and of their creation.
inline constexpr Directory kDirectories[] = {kPrivateKeys, kPublicKeys, kSecretKeys, kCertificates, kData};

/// A card with the application and the DF of its last directory, which the installer makes last, after the AODF with
/// the PINs' records and once the application and the MF have their final access conditions. An application without it
/// is an installation cut short: no token opens it, and the card counts as holding an unknown profile, which the card
/// PIN erases.
inline constexpr FileIdText kLastDFText{kDirectories[std::size(kDirectories) - 1].df};
inline const ProfileProbe kProbe{TokenProfileType::PKCS15,
                                 {{SelectType::Application, kApplication}, {SelectType::DF, kLastDFText}}};

/// The lengths of the PINs. The installer is given the user PIN's shortest length, of 4 unless it says otherwise.
inline constexpr SizeRange kUserPinLengths{4, 16};
inline constexpr SizeRange kSoPinLengths{4, 16};

/// The PIN of secondary authentication, in the application DF; the user, SO and admin PINs are those of `cardos_pin`,
/// in the MF.
inline constexpr uint8_t kSecondaryPin = 0x10;

/// The AODF, the ODF's last entry; it is a record file of the application with no DF of its own.
inline constexpr uint16_t kAuthenticationObjects = 0x4408;
inline constexpr uint8_t kAuthenticationObjectsTag = 0xA8;

}  // namespace tul::hipath
