/*
 * Prepares, writes and removes the card files of an RSA key pair and keeps the EF_KEYD records
 * that tie a key number to its private and public file. KeyFileCreation only builds the create
 * commands; WriteKeyFiles sends them, runs the caller's callbacks and takes the files away again
 * on an error. Key material is either imported through WriteImportedKey or made on the card by
 * GenerateInKeyFiles. No state is held in memory between calls: what they share is the card's
 * current file, so a record command must follow the selection of the file it is meant for.
 */
#include "lib/os/starcos/starcos30_key_files.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/device_failure.h"
#include "lib/cards/encoding/tlv.h"
#include "lib/core/ber_coder.h"
#include "lib/core/byte_reader.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/starcos/starcos30_layout.h"

namespace tul::starcos30 {
namespace {

// Both limits are read at compile time, so a kKeyLimits without rsaBits fails to build instead of
// failing at run time.
constexpr size_t kMinKeyBits = kKeyLimits.rsaBits->min;
constexpr size_t kMaxKeyBits = kKeyLimits.rsaBits->max;

constexpr uint8_t kModulusTag = 0x81;
constexpr uint8_t kExponentTag = 0x82;
// Announces two length bytes, so 256 is written 82 01 00. It equals kExponentTag in value, and
// only the position tells the two apart.
constexpr uint8_t kLongLength = 0x82;
// Announces a single length byte, which is why KeyRecord takes no value above 255 bytes.
constexpr uint8_t kRecordLength = 0x81;
constexpr uint8_t kFirstKeyRecord = 0x92;
constexpr uint8_t kExponentRecord = 0x97;
constexpr auto kGeneratedExponent = "010001";

constexpr size_t kShortKeyBytes = 128;
constexpr size_t kLongKeyBytes = 256;

/// SELECT of an EF under the current DF, no response data.
constexpr auto kSelectChildEF = "00A4020C";
// The FF at offset 2 is a placeholder for P1, which Command overwrites with the record number; P2
// = 04 makes the card read P1 as that number. kUpdateRecord is laid out the same way.
constexpr auto kReadRecord = "00B2FF0400";
constexpr auto kUpdateRecord = "00DCFF04";
using iso7816::kAppendRecord;
constexpr uint8_t kKeyReferenceTag = 0x84;
constexpr uint8_t kAlgorithmTag = 0x89;

// The length is one byte, so the value has to stay below 128 bytes for it to read as a BER short
// form.
Blob Tagged(uint8_t tag, const Blob& value) {
    return Blob{tag, static_cast<uint8_t>(value.size())} + value;
}

Blob Algorithm(ByteView id) {
    return Tagged(kAlgorithmTag, Blob(id));
}

/// The record of a free pair, which DescribeKey fills in: its environments follow its file and access rule.
Blob FreeDescription() {
    const Blob environments = hex2blob("800100") +
                              Tagged(iso7816::kDigitalSignatureTemplate, Algorithm(kGenerationAlgorithm)) +
                              Tagged(iso7816::kDigitalSignatureTemplate, Algorithm(kSignatureAlgorithm)) +
                              Tagged(iso7816::kConfidentialityTemplate, Algorithm(kDecipherAlgorithm));
    // The FF bytes stand at offsets 2, 4 to 7 and 20, where DescribeKey later puts the key number,
    // the two file ids and the state. File ids of FFFF are also what IsFree looks for, so these
    // offsets and the kKeyNumberAt group below must change together.
    return hex2blob("9406FF00FFFFFFFFD00881820100840092008A01FFA1038B0106") + Tagged(0x7B, environments);
}
/// EF_KEYD as DeleteAll makes it anew.
constexpr RecordFile kResetDescriptions{
    .id = kKeyDescriptionFile, .recordSize = 0x31, .records = 0x0A, .size = 0x01EA, .rule = 0x01};

// The bytes of an EF_KEYD record.
constexpr uint8_t kDescriptionTag = kPrivateKeyDescriptionTag;
// Offsets count from the start of the record, its tag included, and are fixed: the record is
// patched in place and not parsed as TLV.
constexpr size_t kKeyNumberAt = 2;
constexpr size_t kPrivateFileAt = 4;
constexpr size_t kPublicFileAt = 6;
constexpr size_t kModulusBytesAt = 12;
constexpr size_t kExponentFormAt = 14;
constexpr size_t kStateAt = 20;
// One more than kStateAt, the last byte written, so a record of at least this size can take every
// patch in DescribeKey.
constexpr size_t kDescriptionSize = 21;
constexpr uint8_t kExponentThree = kExponentThreeForm;
constexpr uint8_t kGenerated = 0x03;
constexpr uint8_t kImported = 0x05;

/// MSE SET of the pair of the number, 84 03 80 nn 00, with the algorithm.
Blob SetEnvironment(std::string_view header, uint8_t number, ByteView algorithm) {
    return SetEnvironmentCommand(header, Blob{0x80, number, 0x00}, algorithm);
}
constexpr auto kGenerate = iso7816::kGenerateKeyPair;

Blob Command(std::string_view hex, size_t at, uint8_t value) {
    Blob command = hex2blob(hex);
    command[at] = value;
    return command;
}

StatusWord ReadRecord(ISCardAccess& card, uint8_t number) {
    return card.SendAPDU(Command(kReadRecord, apdu::kP1, number));
}

/// The record of the selected EF_KEYD, or none where the card refuses to read it, as past the last. A card that fails
/// the read says nothing of that record or those after it, and is thrown.
std::optional<Blob> ReadDescription(ISCardAccess& card, uint8_t number, std::string_view where) {
    const StatusWord status = ReadRecord(card, number);
    ThrowCardFailure(status, "error read record", where);
    if (!sw::IsSuccess(status)) return std::nullopt;
    return card.GetResponse();
}

void UpdateRecord(ISCardAccess& card, uint8_t number, const Blob& record, std::string_view where) {
    Require(card.SendAPDU(Command(kUpdateRecord, apdu::kP1, number), record), "Update KeyD Record", where);
}

/// Returns false when the DF has no EF_KEYD.
bool SelectDescriptions(ISCardAccess& card, std::string_view where) {
    // Only a missing file gives false; another bad status goes to Require. On success EF_KEYD is
    // the current file, which ReadDescription, UpdateRecord and the append in DescribeKey depend
    // on, as none of them names a file.
    const StatusWord status = card.SendAPDU(hex2blob(kSelectChildEF), short2blob(kKeyDescriptionFile));
    if (status == sw::FileNotFound) return false;
    Require(status, "SELECT KEYD", where);
    return true;
}

// A record too short to hold the two bytes names no file, so callers may pass one of any length.
bool NamesFile(ByteView record, size_t at, uint16_t file) {
    return record.size() >= at + 2 && blob2short(record.subspan(at, 2)) == file;
}

// One id of FFFF is enough to make a record free, even if the other still names a file.
bool IsFree(ByteView record) {
    return !record.empty() && record[0] == kDescriptionTag &&
           (NamesFile(record, kPrivateFileAt, 0xFFFF) || NamesFile(record, kPublicFileAt, 0xFFFF));
}

// High byte first: 0x1234 becomes 12 34. The caller makes sure that at + 1 lies inside the record.
void PutFile(Blob& record, size_t at, uint16_t file) {
    record[at] = static_cast<uint8_t>(file >> 8);
    record[at + 1] = static_cast<uint8_t>(file);
}

// The general rule leaves 16 bytes beyond the modulus. The two component headers of
// PublicKeyFileContent take 8 of them, so 8 remain for the exponent. The fixed sizes agree with
// it: 128 + 16 = 0x90 and 256 + 16 = 0x110.
uint16_t PublicKeyFileSize(size_t keyBytes) {
    if (keyBytes <= kShortKeyBytes) return 0x0090;
    if (keyBytes == kLongKeyBytes) return 0x0110;
    return static_cast<uint16_t>(keyBytes + 16);
}

// Grows by five bytes for every two bytes of modulus above 128. For 192 bytes that is 64 / 2 * 5 +
// 352 = 512; for 256 it is 320 + 352 = 672, the 0x02A0 of the fixed case.
uint16_t PrivateKeyFileSize(size_t keyBytes) {
    if (keyBytes <= kShortKeyBytes) return 0x0160;
    if (keyBytes == kLongKeyBytes) return 0x02A0;
    return static_cast<uint16_t>((keyBytes - kShortKeyBytes) / 2 * 5 + 0x0160);
}

}  // namespace

// Offsets count bytes of the decoded command, not hex digits. Each field overwrites two bytes,
// high byte first, so the template must already have room for it and the command keeps its length.
Blob PatchedCommand(std::string_view hex, std::initializer_list<std::pair<size_t, uint16_t>> fields) {
    Blob command = hex2blob(hex);
    for (const auto& [at, value] : fields) PutFile(command, at, value);
    return command;
}

// Both limits are themselves allowed. Sizes must be whole bytes because the file sizes are worked
// out from the modulus in bytes.
void CheckKeySize(size_t bits, std::string_view where) {
    if (bits < kMinKeyBits) throw SmartcardException("key size too small", where);
    if (bits > kMaxKeyBits) throw SmartcardException("key size too large", where);
    if (bits % 8 != 0) throw SmartcardException("bad key size", where);
}

// A 256-byte modulus with exponent 010001 gives 81 82 01 00, the modulus, then 82 82 00 03 01 00
// 01: 267 bytes in all. The high length byte of the exponent is fixed at zero, hence its limit of
// 255 bytes.
Blob PublicKeyFileContent(const Blob& modulus, const Blob& exponent) {
    if (modulus.size() > UINT16_MAX || exponent.size() > UINT8_MAX) {
        throw SmartcardException("bad key size", "StarCOS30::PublicKeyFile");
    }
    return Blob{kModulusTag, kLongLength} + short2blob(static_cast<uint16_t>(modulus.size())) + modulus +
           Blob{kExponentTag, kLongLength, 0x00, static_cast<uint8_t>(exponent.size())} + exponent;
}

// Reads the layout that PublicKeyFileContent writes and returns it as a DER sequence of two
// integers. Bytes after the exponent are ignored, since the file may be larger than its content.
// Content that ends early throws through the reader's callback.
Blob ParsePublicKeyFile(ByteView content) {
    ByteReader in(content, [] { throw SmartcardException("Read Public Key failed", "StarCOS30::ReadPublicKey"); });
    const auto component = [&](uint8_t tag) {
        if (in.U8() != tag || in.U8() != kLongLength) {
            throw SmartcardException("Read Public Key failed", "StarCOS30::ReadPublicKey");
        }
        return in.Take(in.U16());
    };
    // A modulus normally has its top bit set, which an ASN.1 INTEGER would read as a minus sign,
    // so it is converted before encoding.
    const Blob modulus = unsigned2integer(component(kModulusTag));
    const Blob exponent = component(kExponentTag);
    return ber::Sequence(BERCoder(tag::Integer, modulus), BERCoder(tag::Integer, exponent)).Export();
}

// Tells whether reading further is pointless, not whether the key is valid: true also covers
// content that cannot be a key, while false means that more bytes are needed. With a 256-byte
// modulus and only 200 bytes read, 256 exceeds the 196 after the header, so the answer is false.
bool HoldsPublicKey(ByteView content) {
    constexpr size_t kComponentHeaderSize = 4;  // The tag, 82 and two bytes of length.
    ByteView rest = content;
    for (const uint8_t tag : {kModulusTag, kExponentTag}) {
        if (rest.empty()) return false;
        if (rest.front() != tag) return true;  // Never a key, whatever the tag would be.
        const auto header = ReadTLVHeader(rest);
        if (!header) return false;
        if (header->size != kComponentHeaderSize) return true;
        if (*header->length > rest.size() - header->size) return false;
        rest = rest.subspan(header->size + *header->length);
    }
    return true;
}

// A size of 0 means no padding, and a record longer than size is kept whole. The length byte
// counts the value alone, so the zero padding is not taken for part of it.
Blob KeyRecord(uint8_t tag, const Blob& value, size_t size) {
    if (value.size() > UINT8_MAX) throw SmartcardException("bad key size", "StarCOS30::KeyRecord");
    Blob record = Blob{tag, kRecordLength, static_cast<uint8_t>(value.size())} + value;
    if (record.size() < size) record.resize(size, 0x00);
    return record;
}

std::vector<Blob> PrivateKeyRecords(const RSAKeyParts& parts, size_t size) {
    // The order fixes the tags: they count up from 92 for the first prime to 97 for the public
    // exponent, so reordering this list would store values under the wrong tags.
    const Blob* values[] = {&parts.primeP, &parts.primeQ, &parts.qInv, &parts.dP, &parts.dQ, &parts.publicExponent};
    std::vector<Blob> records;
    uint8_t tag = kFirstKeyRecord;
    for (const Blob* value : values) records.push_back(KeyRecord(tag++, *value, size));
    return records;
}

// The flag changes only the error text, which counts the records or says #1 for each; what is sent
// stays the same.
void AppendKeyRecords(ISCardAccess& card, const std::vector<Blob>& records, bool numbered, std::string_view where) {
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string what = "EF_PrK_RSA APPEND RECORD #" + std::to_string(numbered ? i + 1 : 1);
        Require(card.SendAPDU(hex2blob(kAppendRecord), records[i]), what, where);
    }
}

// The rule counts only if its record matches KeyOnlyRuleRecord byte for byte; with other content
// the key falls back to kPrivateRule. The rule file is left selected, so a caller must select its
// own file again afterwards.
uint8_t PrivateKeyRuleOf(ISCardAccess& card, std::string_view where) {
    Require(card.SendAPDU(hex2blob(kSelectChildEF), short2blob(kRuleFile)), "EF_RULE (0030) SELECT", where);
    const StatusWord status = ReadRecord(card, kKeyOnlyRule);
    // The DF was installed before the rule: its key files stay under the user's rule.
    if (status == sw::RecordNotFound) return kPrivateRule;
    Require(status, "EF_RULE (0030) READ RECORD", where);
    return card.GetResponse() == KeyOnlyRuleRecord() ? kKeyOnlyRule : kPrivateRule;
}

// A file that is already gone counts as deleted, which lets clean-up and reset run without knowing
// how far an earlier attempt came.
void DeleteFile(ISCardAccess& card, uint16_t fileId, std::string_view where) {
    const StatusWord status = card.SendAPDU(hex2blob(kDeleteChildEF), short2blob(fileId));
    if (!sw::IsSuccess(status) && status != sw::FileNotFound) throw SmartcardException("Delete Key failure", where);
}

// Unlike DeleteFile, this makes no exception for a missing file and hands the card's status to
// Require.
void DeleteFileWithStatus(ISCardAccess& card, const Blob& fileId) {
    Require(card.SendAPDU(hex2blob(kDeleteChildEF), fileId), "Delete Key failure", "StarCOS30::DeleteEF");
}

// Tags 92 to 96 get no value: a bare tag byte when size is 0, otherwise 92 81 00 and zeros up to
// size. Only the exponent record carries data, 97 81 03 01 00 01, which sets the exponent for the
// generation.
std::vector<Blob> GenerationRecords(size_t size) {
    std::vector<Blob> records;
    for (uint8_t tag = kFirstKeyRecord; tag < kExponentRecord; ++tag) {
        records.push_back(size != 0 ? KeyRecord(tag, {}, size) : Blob{tag});
    }
    records.push_back(KeyRecord(kExponentRecord, hex2blob(kGeneratedExponent), size));
    return records;
}

KeyFileCommands KeyFileCreation(uint16_t publicFile, uint16_t privateFile, size_t modulusBytes, uint8_t privateRule,
                                std::string_view where) {
    return {.publicFile = publicFile,
            .privateFile = privateFile,
            .publicKey = CreateTransparentEFCommand(publicFile, PublicKeyFileSize(modulusBytes), kPublicRule),
            .privateKey = CreateRecordFileCommand({.id = privateFile,
                                                   .recordSize = kPrivateKeyRecordSize,
                                                   .records = kPrivateKeyRecords,
                                                   .size = PrivateKeyFileSize(modulusBytes),
                                                   .rule = privateRule}),
            .where = where};
}

// The ids must belong to no living key, because a file found under one is deleted and created
// again, once. The public file is made and written before the private one exists. writePublic may
// be empty, but fill and release are called unchecked.
void WriteKeyFiles(ISCardAccess& card, const KeyFileCommands& create, const std::function<void()>& fill,
                   const std::function<void()>& release, const std::function<void()>& writePublic) {
    const auto createFile = [&](const Blob& command, uint16_t fileId, std::string_view what) {
        StatusWord status = card.SendAPDU(command);
        if (status == sw::FileExists) {
            // What a pulled card left: no object names it.
            DeleteFile(card, fileId, create.where);
            status = card.SendAPDU(command);
        }
        Require(status, what, create.where);
    };
    try {
        createFile(create.publicKey, create.publicFile, "Create PuK RSA");
        if (writePublic) writePublic();
        createFile(create.privateKey, create.privateFile, "Create PrK RSA");
        fill();
    } catch (...) {
        // Files that no object names would take the card's room for good.
        try {
            DeleteFile(card, create.privateFile, create.where);
            DeleteFile(card, create.publicFile, create.where);
            release();
        } catch (const Exception&) {
            // A clean-up after the error that is on its way.
        }
        // Rethrows the first error, so the caller learns why the writing failed and not how the
        // clean-up went.
        throw;
    }
}

void WriteImportedKey(ISCardOS& os, const KeyFileCommands& files, const RSAKeyParts& parts) {
    // Both contents are built before the card is touched, so a component of a bad size throws with
    // nothing written.
    const Blob content = PublicKeyFileContent(parts.UnsignedModulus(), parts.publicExponent);
    const std::vector<Blob> records = PrivateKeyRecords(parts);
    os.UpdateBinary(files.publicFile, content, 0);
    // The append command names no file, so the private one has to be made current after the update
    // of the public one.
    os.SelectFile(SelectType::EF, short2blob(files.privateFile));
    AppendKeyRecords(os.GetCardAccess(), records, true, files.where);
}

// Returns the number of the record used, which need not equal the key number. If records 1 to 3
// are taken and 4 cannot be read, the loop stops at 4 and the appended record becomes number 4; a
// new EF_KEYD gives 1 in the same way. If all are taken, the card decides whether one more fits.
uint8_t DescribeKey(ISCardAccess& card, const KeyDescription& key, const KeyDescriptionPlaces& places) {
    // A card pulled while DeleteAll made EF_KEYD anew has none.
    if (!SelectDescriptions(card, places.select)) {
        Require(card.SendAPDU(CreateRecordFileCommand(kResetDescriptions)), "EF_KEYD (0013) CREATE", places.append);
    }
    // The first free record, or else the one after the last that reads, which a new record becomes.
    uint8_t number = 1;
    bool isFree = false;
    for (; number <= kKeyDescriptionRecords; ++number) {
        // A record that a failing card did not show may be another key's, which the new one must not take.
        const std::optional<Blob> record = ReadDescription(card, number, places.read);
        if (!record) break;
        if ((isFree = IsFree(*record))) break;
    }
    if (!isFree) {
        Require(card.SendAPDU(hex2blob(kAppendRecord), FreeDescription()), "Create KEYD", places.append);
    }
    // Read again in both cases, so that the patches below start from what the card holds, whether
    // the record was reused or just appended.
    Require(ReadRecord(card, number), "Create KEYD", places.read);
    Blob record = card.GetResponse();
    if (record.size() < kDescriptionSize) throw SmartcardException("Create KEYD", places.read);
    record[kKeyNumberAt] = key.number;
    PutFile(record, kPrivateFileAt, PrivateKeyFile(key.number));
    PutFile(record, kPublicFileAt, PublicKeyFile(key.number));
    PutFile(record, kModulusBytesAt, static_cast<uint16_t>(key.modulusBytes));
    if (key.exponentThree) record[kExponentFormAt] = kExponentThree;
    record[kStateAt] = key.imported ? kImported : kGenerated;
    UpdateRecord(card, number, record, places.update);
    return number;
}

void FreeKeyDescription(ISCardAccess& card, uint8_t number, std::string_view selectWhere, std::string_view where) {
    if (const auto described = FindKeyDescriptionOf(card, PrivateKeyFile(number), selectWhere)) {
        FreeKeyDescriptionAt(card, *described, where);
    }
}

// Matches either file of the pair and returns the first hit, or none when EF_KEYD is missing or
// the records end. keyFile must not be FFFF, which would match a free record.
std::optional<DescribedFiles> FindKeyDescriptionOf(ISCardAccess& card, uint16_t keyFile, std::string_view selectWhere) {
    if (!SelectDescriptions(card, selectWhere)) return std::nullopt;
    for (uint8_t number = 1; number <= kKeyDescriptionRecords; ++number) {
        // The records after one that a failing card did not show may name the file.
        std::optional<Blob> read = ReadDescription(card, number, selectWhere);
        if (!read) return std::nullopt;
        Blob& record = *read;
        if (record.size() < kPublicFileAt + 2 || record[0] != kDescriptionTag) continue;
        if (!NamesFile(record, kPrivateFileAt, keyFile) && !NamesFile(record, kPublicFileAt, keyFile)) continue;
        // Both ids are taken out before the record is moved into the result.
        const uint16_t privateFile = blob2short(record.slice(kPrivateFileAt, 2));
        const uint16_t publicFile = blob2short(record.slice(kPublicFileAt, 2));
        return DescribedFiles{
            .number = number, .record = std::move(record), .privateFile = privateFile, .publicFile = publicFile};
    }
    return std::nullopt;
}

// Updates the current file, so EF_KEYD must still be selected, as FindKeyDescriptionOf leaves it.
// The record is written back from the copy read then, so a change made on the card in between
// would be lost.
void FreeKeyDescriptionAt(ISCardAccess& card, const DescribedFiles& described, std::string_view where) {
    Blob record = described.record;
    PutFile(record, kPrivateFileAt, 0xFFFF);
    PutFile(record, kPublicFileAt, 0xFFFF);
    UpdateRecord(card, described.number, record, where);
}

// The new file has room for ten records of 49 bytes, 490 in all, but none is written here;
// DescribeKey appends the first.
void ResetKeyDescriptions(ISCardAccess& card, std::string_view deleteWhere, std::string_view createWhere) {
    // One that a pulled card left deleted is made anew.
    DeleteFile(card, kKeyDescriptionFile, deleteWhere);
    Require(card.SendAPDU(CreateRecordFileCommand(kResetDescriptions)), "EF_KEYD (0013) CREATE", createWhere);
}

Blob SetEnvironmentCommand(std::string_view header, const Blob& keyReference, ByteView algorithm) {
    return ShortCommand(hex2blob(header), Tagged(kKeyReferenceTag, keyReference) + Algorithm(algorithm));
}

// The key number goes to the card only in the environment, so that must be set directly before the
// generate command. The response is not fetched here.
void GenerateInKeyFiles(ISCardAccess& card, uint8_t number, std::string_view where) {
    Require(card.SendAPDU(SetEnvironment(iso7816::kSetSignatureKey, number, kGenerationAlgorithm)), "Generate Key Pair",
            where);
    Require(card.SendAPDU(kGenerate), "Generate Key Pair", where);
}

void SetPrivateKeyEnvironment(ISCardAccess& card, uint8_t number, std::string_view where) {
    // Deciphering, which signs too.
    Require(card.SendAPDU(SetEnvironment(iso7816::kSetCipherKey, number, kDecipherAlgorithm)), "MSE failure", where);
}

}  // namespace tul::starcos30
