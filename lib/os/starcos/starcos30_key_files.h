#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "lib/cards/card_access.h"
#include "lib/cards/encoding/rsa_key_parts.h"
#include "lib/cards/os/card_os.h"
#include "lib/cards/token/key_limits.h"
#include "lib/os/starcos/starcos30_layout.h"

// The RSA keys of STARCOS 3.0. A pair with the key number nn is a public-key EF 0Enn (81 82 and the modulus, 82 82
// and the exponent, each with a length of two bytes), a private-key record EF 0Fnn (records 92 to 97: p, q, q^-1 mod
// p, d mod p-1, d mod q-1 and e, each as tag, 81, length and value) and a record of the key-description file EF_KEYD
// 0013 of the same DF, which names both files. The commands work in the DF that is selected.
namespace tul::starcos30 {

/// The RSA keys that the key files take: from 768 to 2048 bits, in steps of 8 (CheckKeySize).
inline constexpr std::array<size_t, 6> kOfferedRSABits{768, 1024, 1280, 1536, 1984, 2048};
inline constexpr KeyLimits kKeyLimits{.rsaBits = SizeRange{768, 2048}, .offeredRSABits = kOfferedRSABits};

inline constexpr uint16_t kKeyDescriptionFile = kKeyDescriptions.id;
/// The number of EF_KEYD records that are looked at: as many as the installers give it.
inline constexpr uint8_t kKeyDescriptionRecords = kKeyDescriptions.records;
/// The private-key EF is a record file for the six parts, of records of this size unless a layout gives its own.
inline constexpr uint8_t kPrivateKeyRecordSize = 0xBD;
inline constexpr uint8_t kPrivateKeyRecords = 6;

constexpr uint16_t PublicKeyFile(uint8_t number) {
    return static_cast<uint16_t>(0x0E00 | number);
}
constexpr uint16_t PrivateKeyFile(uint8_t number) {
    return static_cast<uint16_t>(0x0F00 | number);
}

/// A command of hexadecimal text with 16-bit numbers put at the byte offsets given.
Blob PatchedCommand(std::string_view hex, std::initializer_list<std::pair<size_t, uint16_t>> fields);

/// Throws unless the size is from 768 to 2048 bits and a multiple of 8.
void CheckKeySize(size_t bits, std::string_view where);

/// The content of a public-key EF. The exponent has at most 255 bytes.
Blob PublicKeyFileContent(const Blob& modulus, const Blob& exponent);
/// SEQUENCE { INTEGER n, INTEGER e } of a public-key EF's content, with a 00 in front of a modulus whose first bit is
/// set; what follows the exponent is ignored. Throws for content of another form or shorter than its lengths.
Blob ParsePublicKeyFile(ByteView content);
/// Whether what has been read of a public-key EF holds its modulus and exponent whole, or shows that it never will:
/// a read may end there.
bool HoldsPublicKey(ByteView content);

/// A record of the private-key EF, filled with zeros to `size` where it is shorter.
Blob KeyRecord(uint8_t tag, const Blob& value, size_t size = 0);
/// The six records of an imported key.
std::vector<Blob> PrivateKeyRecords(const RSAKeyParts& parts, size_t size = 0);
/// Appends the records to the selected EF. A refusal is "EF_PrK_RSA APPEND RECORD #n" for the n-th record, or always
/// #1 when `numbered` is false.
void AppendKeyRecords(ISCardAccess& card, const std::vector<Blob>& records, bool numbered, std::string_view where);

/// The records that the card fills in when it generates a key: the tags 92 to 96, alone or, given a size, as empty
/// records filled with zeros to it; and the exponent 65537.
std::vector<Blob> GenerationRecords(size_t size = 0);

/// The two key files of a pair, the CREATE FILE commands that make them, and where their refusal is reported.
struct KeyFileCommands {
    uint16_t publicFile;
    uint16_t privateFile;
    Blob publicKey;
    Blob privateKey;
    std::string_view where;
};

/// The rule that the private-key EFs of the selected DF take: kKeyOnlyRule where the DF's EF_RULE holds its record,
/// else kPrivateRule, on which cards that were installed before it go on as they were. Leaves an EF of the DF selected.
uint8_t PrivateKeyRuleOf(ISCardAccess& card, std::string_view where);

/// The files for a modulus of that many bytes. The public-key EF is under access rule 03, the private-key EF under
/// `privateRule`.
KeyFileCommands KeyFileCreation(uint16_t publicFile, uint16_t privateFile, size_t modulusBytes, uint8_t privateRule,
                                std::string_view where);

/// Creates the two key files in the selected DF, replacing those that a write cut short has left, and runs `fill`,
/// which finds the private-key EF selected. `writePublic`, where given, runs between the two, with the public-key EF
/// selected. If anything fails, the files are removed again and `release` frees what describes the pair, as far as the
/// card lets them.
void WriteKeyFiles(ISCardAccess& card, const KeyFileCommands& create, const std::function<void()>& fill,
                   const std::function<void()>& release, const std::function<void()>& writePublic = {});

/// For `fill` of WriteKeyFiles: the public-key EF's content and the six records of an imported key.
void WriteImportedKey(ISCardOS& os, const KeyFileCommands& files, const RSAKeyParts& parts);
/// DELETE FILE of an EF under the current DF.
inline constexpr std::string_view kDeleteChildEF = "00E40200";
/// Deletes an EF of the selected DF; one that is missing is no error.
void DeleteFile(ISCardAccess& card, uint16_t fileId, std::string_view where);
/// Deletes an EF of the selected DF. A refusal, also of a file that is gone already, is "Delete Key failure" with the
/// card's status, by which the two are told apart.
void DeleteFileWithStatus(ISCardAccess& card, const Blob& fileId);

/// The tag of an EF_KEYD record that describes a private key, and the byte of its exponent form for an imported key
/// whose public exponent is 3.
inline constexpr uint8_t kPrivateKeyDescriptionTag = 0x94;
inline constexpr uint8_t kExponentThreeForm = 0x83;

/// What an EF_KEYD record tells of a pair.
struct KeyDescription {
    uint8_t number = 0;
    size_t modulusBytes = 0;
    /// An imported key whose public exponent is the single byte 03.
    bool exponentThree = false;
    bool imported = false;
};

/// Where the errors of the EF_KEYD steps are reported.
struct KeyDescriptionPlaces {
    std::string_view select;
    std::string_view append;
    std::string_view read;
    std::string_view update;
};

/// Selects EF_KEYD and fills in its first free record, or a new one, for the pair. Returns the record's number.
uint8_t DescribeKey(ISCardAccess& card, const KeyDescription& key, const KeyDescriptionPlaces& places);
/// Selects EF_KEYD and frees the record that names the pair's private-key EF; a pair without one is no error.
void FreeKeyDescription(ISCardAccess& card, uint8_t number, std::string_view selectWhere, std::string_view where);
/// An EF_KEYD record and the key files that it names.
struct DescribedFiles {
    uint8_t number;
    Blob record;
    uint16_t privateFile;
    uint16_t publicFile;
};
/// Selects EF_KEYD and finds the record that names the key file, as the pair's private-key or public-key EF. A record
/// that the card refuses to read ends the search, as the end of the file does; a failure of the card is thrown.
std::optional<DescribedFiles> FindKeyDescriptionOf(ISCardAccess& card, uint16_t keyFile, std::string_view selectWhere);
/// Frees that record of the selected EF_KEYD.
void FreeKeyDescriptionAt(ISCardAccess& card, const DescribedFiles& described, std::string_view where);
/// Deletes EF_KEYD and makes it anew, empty.
void ResetKeyDescriptions(ISCardAccess& card, std::string_view deleteWhere, std::string_view createWhere);

/// The algorithm identifiers that a pair's description allows and MSE SET names: key generation and signing in the
/// DST, deciphering in the CT.
inline constexpr uint8_t kGenerationAlgorithm[] = {0x41};
inline constexpr uint8_t kSignatureAlgorithm[] = {0x13, 0x23, 0x10};
inline constexpr uint8_t kDecipherAlgorithm[] = {0x11, 0x30};
/// MSE SET of the header's template, with the key reference (its value after tag 84) and the algorithm.
Blob SetEnvironmentCommand(std::string_view header, const Blob& keyReference, ByteView algorithm);

/// Makes the card fill the key files of that number.
void GenerateInKeyFiles(ISCardAccess& card, uint8_t number, std::string_view where);
/// Chooses the private key of that number for the next signature or decipherment: "MSE failure" if refused.
void SetPrivateKeyEnvironment(ISCardAccess& card, uint8_t number, std::string_view where);

}  // namespace tul::starcos30
