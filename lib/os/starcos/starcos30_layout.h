#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/cards/encoding/zr_record_numbers.h"
#include "lib/cards/os/card_os.h"
#include "lib/core/blob.h"
#include "lib/os/starcos/starcos_aids.h"

// The file trees that our installers write on a STARCOS 3.0 card, as far as the tokens that read them name them too.
// Both applications lie in the MF under the card PIN 07, with the user PIN 85 and the SO PIN 86 of their own.
namespace tul::starcos30 {

/// A DF, selected by its name.
struct ApplicationDF {
    /// As the installer's texts name it, before its file id.
    std::string_view name;
    uint16_t id;
    std::string_view aid;
};

/// The file descriptor bytes of record files: records of a variable length, of a fixed length, and those of EF_KEYD
/// and the PIN descriptions.
inline constexpr uint8_t kVariableRecords = 0x14;
inline constexpr uint8_t kFixedRecords = 0x12;
inline constexpr uint8_t kDescriptionRecords = 0x04;

/// A record file as CREATE FILE makes it.
struct RecordFile {
    uint16_t id;
    /// The record size and count.
    uint8_t recordSize;
    uint8_t records;
    /// Where absent, the card gives it room for its records.
    std::optional<uint16_t> size;
    /// The short file identifier, where it has one.
    std::optional<uint8_t> shortId = std::nullopt;
    /// The access-rule record of EF_RULE that guards it; the files of PINs and rules that name none have none.
    std::optional<uint8_t> rule;
    /// The file descriptor byte.
    uint8_t descriptor = kVariableRecords;
};

/// A record file of the PKCS#15 application that holds a directory, one object a record.
struct DirectoryFile {
    std::string_view name;
    uint16_t id;
    /// The tag of its entry in the ODF.
    uint8_t odfTag;
    uint8_t recordSize;
    uint8_t records;
    /// The size that CREATE FILE gives it.
    uint16_t size;
};

/// The lengths that the installers take for every PIN, and that the zr profile's token information gives.
inline constexpr SizeRange kPinLengths{6, starcos::kPinFieldSize};

inline constexpr uint8_t kCardPin = 0x07;
inline constexpr uint8_t kUserPin = 0x85;
inline constexpr uint8_t kSOPin = 0x86;
/// The secondary authentication PIN that the PKCS#15 installer lists in the AODF.
inline constexpr uint8_t kSecondaryPin = 0x90;

inline constexpr ApplicationDF kPkcs15Application{"PKCS15", 0x1F00, starcos::kPkcs15Aid};
inline constexpr ApplicationDF kCertificateDF{"Cert_DF_FID", 0x4304, "D27600002501"};
inline constexpr ApplicationDF kDataDF{"Data_DF_FID", 0x4444, "D27600002502"};
inline constexpr ApplicationDF kSecretKeyDF{"SK_DF_FID", 0x536B, "D27600002503"};
/// The DF of the key files, and of EF_KEYD.
inline constexpr ApplicationDF kKeyDF{"KEY_DF_FID", 0x5678, "D27600002504"};

inline constexpr uint16_t kOdfFile = pkcs15::kODFFile;
inline constexpr uint16_t kTokenInfoFile = pkcs15::kTokenInfoFile;

/// The records of every directory file but the AODF: the most that the token looks at for a free one.
inline constexpr uint8_t kDirectoryRecords = 0x14;

/// In the order in which the installer makes them.
inline constexpr std::array<DirectoryFile, 6> kDirectoryFiles{{
    {"o_AODFs", 0x5101, 0xA8, 0x47, 0x0A, 0x00A0},
    {"o_PrKDFs", 0x5102, 0xA0, 0xA0, kDirectoryRecords, 0x0800},
    {"o_PuKDFs", 0x5103, 0xA1, 0xA0, kDirectoryRecords, 0x0800},
    {"o_SKDFs", 0x5104, 0xA3, 0x5A, kDirectoryRecords, 0x0000},
    {"o_CDFs", 0x5105, 0xA4, 0xFF, kDirectoryRecords, 0x0400},
    {"o_DODFs", 0x5106, 0xA7, 0x5A, kDirectoryRecords, 0x0400},
}};

/// The zr application. Its directory is EF 0001; its other records are EFs from 3000 on, whose low bytes differ, and
/// the first of them, with the low byte 02, holds the token information.
inline constexpr ApplicationDF kZrApplication{"zr_DF", kZrApplicationDF, starcos::kZrAid};
inline constexpr uint16_t kZrRecordFiles = 0x3000;
inline constexpr uint16_t kZrFirstRecordNumber = kTokenInfoRecord;
inline constexpr uint16_t kZrTokenInfoFile = kZrRecordFiles + kZrFirstRecordNumber;

/// The ODF that the PKCS#15 installer writes: a path for each directory file, in the order of the tags.
Blob InstalledOdf();

/// The access rules of EF_RULE that guard a file: 03 lets everyone read it, 04 only the user.
inline constexpr uint8_t kPublicRule = 0x03;
inline constexpr uint8_t kPrivateRule = 0x04;
/// The rule of the private-key EFs in a DF that holds keys: every access mode but reading after the user PIN, so that
/// the card uses a private key for the user and never reads it out. The DFs that our installers made before it lack
/// this record, and their key files take kPrivateRule.
inline constexpr uint8_t kKeyOnlyRule = 0x07;
/// The record of kKeyOnlyRule.
Blob KeyOnlyRuleRecord();
/// The bit of a PIN reference that makes it local to its application.
inline constexpr uint8_t kLocalPinBit = 0x80;
/// The condition of a rule that a PIN of the application is verified: its reference as the local bit and its number.
Blob AfterPin(uint8_t reference);

/// EF_KEYD of the DF that holds the key files, as the installers make it.
inline constexpr RecordFile kKeyDescriptions{.id = 0x0013,
                                             .recordSize = 0x5A,
                                             .records = 0x14,
                                             .size = 0x0400,
                                             .rule = kPrivateRule,
                                             .descriptor = kDescriptionRecords};
/// EF_RULE, the access-rule records of a DF, which its own rule 02 guards.
inline constexpr uint16_t kRuleFile = 0x0030;
inline constexpr uint8_t kRuleFileRule = 0x02;
constexpr RecordFile RuleFile(uint8_t recordSize, uint8_t records, uint16_t size) {
    return {.id = kRuleFile, .recordSize = recordSize, .records = records, .size = size, .rule = kRuleFileRule};
}
/// That of an application DF that holds keys: room for its seven records.
inline constexpr RecordFile kApplicationRules = RuleFile(0x4B, 0x08, 0x00A0);

/// CREATE FILE of a transparent EF, with its short file identifier where it has one.
Blob CreateTransparentEFCommand(uint16_t id, uint16_t size, uint8_t rule,
                                std::optional<uint8_t> shortId = std::nullopt);
Blob CreateRecordFileCommand(const RecordFile& file);
/// CREATE FILE of a directory file, readable by everyone.
Blob CreateDirectoryFileCommand(const DirectoryFile& file);
/// CREATE FILE of a DF with its name, under the access rules of its own EF_RULE.
Blob CreateDFCommand(const ApplicationDF& df);

/// The name of a file in the installers' texts: its own, and its file id in upper-case hexadecimal.
std::string NamedFile(std::string_view name, uint16_t id);

}  // namespace tul::starcos30
