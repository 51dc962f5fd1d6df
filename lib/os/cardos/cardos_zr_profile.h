#pragma once

#include <functional>

#include "lib/cards/encoding/zr_application.h"
#include "lib/cards/encoding/zr_record_numbers.h"
#include "lib/os/cardos/cardos_os.h"
#include "lib/os/profile_probe.h"

namespace tul {

/// Where the zr record store lies on every CardOS chip, and its PINs: what the installers write and the tokens read.
namespace cardos_zr {
/// The name of the API DF, which holds the PINs and DF 2001 with the records.
inline constexpr std::string_view kApplication = kZrApplicationId;
inline constexpr uint16_t kApiDF = kZrApplicationDF;
inline constexpr uint16_t kDataDF = 0x2001;
/// The PINs of the API DF.
inline constexpr uint8_t kUserPin = cardos_pin::kLocal | cardos_pin::kUser;
inline constexpr uint8_t kSoPin = cardos_pin::kLocal | cardos_pin::kSo;
/// The security environment of the API DF, which the keys' DFs restore for EC keys.
inline constexpr uint8_t kSecurityEnvironment = 0x40;
/// The lengths of the user PIN that the token information gives.
inline constexpr SizeRange kUserPinLengths{4, 10};
/// A card with the store: the MF, the API DF and DF 2001 in it, and there the token information, which the
/// installer writes last, once the PINs have their values and the card its final access conditions. A store without it
/// is one that a pull cut short: no token opens it, and the card counts as holding an unknown profile, which the card
/// PIN erases.
inline constexpr FileIdText kApiDFText{kApiDF};
inline constexpr FileIdText kDataDFText{kDataDF};
inline constexpr FileIdText kTokenInfoText{kTokenInfoRecord};
inline const ProfileProbe kProbe{TokenProfileType::Corporate,
                                 {{SelectType::MasterFile, "3f00"},
                                  {SelectType::DF, kApiDFText},
                                  {SelectType::DF, kDataDFText},
                                  {SelectType::EF, kTokenInfoText}}};
/// Whether the store whose files kProbe has just found holds its token information. The installer makes that EF and
/// then writes the record in one command, so an EF that a pull left unwritten holds no record. A file that the card
/// refuses to show or read counts as missing, as in a probe; a card that fails the read (65xx, 6Fxx), or has gone,
/// is thrown, for it may hold the record.
bool HoldsTokenInfo(ISCardOS& os);
/// The whole store: the files of kProbe, and the token information in the last of them.
bool FindsStore(ISCardOS& os);
}  // namespace cardos_zr

/// How the zr record store differs between CardOS generations: the control parameters of its files, the fields that
/// M4 adds for secure messaging, and one byte of the token information.
struct CardOSZrLayout {
    std::string_view where;
    /// The API DF: DF 2000, beside the CNS files DF 1400.
    uint16_t apiDFId;
    /// The control parameters of the files, with FFFF where the chip takes the file id: the writer fills in the API
    /// DF, DF 2001, the directory and the token information, and the size of the directory.
    std::string_view apiDF;
    /// The refusal of the API DF, and its where-text.
    std::string_view apiDFWhat;
    std::string_view apiDFWhere;
    std::string_view dataDF;
    std::string_view directory;
    std::string_view tokenInfo;
    /// Put before the value of each PIN object.
    std::string_view secureMessaging;
    /// The access conditions that both DFs get at the end.
    std::string_view dfAccess;
    uint8_t tokenInfoSpareByte;
};

namespace cardos_zr {
extern const CardOSZrLayout V4;
extern const CardOSZrLayout M4;
/// The store in DF 1400 beside the CNS files.
extern const CardOSZrLayout CNS;
}  // namespace cardos_zr

/// What an installer of the zr profile is given. The admin PIN is 10 bytes already.
struct CardOSZrValues {
    Blob serialNumber;
    Blob adminPin;
    Blob soPin;
    Blob userPin;
    Blob label;
    int16_t retryCounter;
};

/// Writes the zr record store on a chip in ADMINISTRATION: the administrator PIN in the MF, DF 2000 with the SO PIN
/// (02) and the user PIN (01) at their values and security environment 40, and in DF 2001 the directory and the token
/// information. `atr` is a whole PUT DATA ATR, or empty. The access conditions of the DFs and the MF and PHASE CONTROL
/// come before the token information, so that a pull leaves no profile on a card that anyone may still write.
void WriteCardOSZrProfile(CardOS& os, const CardOSZrLayout& layout, const CardOSZrValues& values, const Blob& atr);

/// What a chip's package leaves for the profile: a whole PUT DATA ATR for the writer, or nothing, and the chip's name,
/// which names a profile given no label.
struct CardOSInstalledPackage {
    Blob atr;
    std::string chipName;
};

/// The whole installation: checks the values in the name of `where`, lets `installPackage` install the chip's
/// package, completes the serial number and the label, writes the profile and replaces the initial PINs. The admin PIN
/// is kept as 10 bytes.
void InstallCardOSZrProfile(CardOS& os, const CardOSZrLayout& layout, CardOSZrValues values, std::string_view where,
                            const std::function<CardOSInstalledPackage()>& installPackage);

/// The record store alone, from the current DF: the API DF with PINs 02 (`puk`) and 01 (`pin`, verified, with the
/// retry counter) and security environment 40, and in DF 2001 the directory and the token information's EF, empty; the
/// access conditions of both DFs last.
void WriteCardOSZrStore(CardOS& os, const CardOSZrLayout& layout, const CardOSZrValues& values, const Blob& puk,
                        const Blob& pin);

/// Writes the token information of `values` into the store's EF, by which the card holds the profile: the writers'
/// last step, once the MF is closed too. The PIN that the EF's update condition names is verified already.
void WriteCardOSZrTokenInfo(CardOS& os, const CardOSZrLayout& layout, const CardOSZrValues& values);

}  // namespace tul
