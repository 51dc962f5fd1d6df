/*
 * Turns file, key and profile operations into APDUs for the card and its answers into sizes, names
 * and exceptions. Whole-file access rests on GetFileSize, which selects the file and takes its
 * size from the control information: ReadBinary reads up to that size, UpdateBinary refuses data
 * beyond it, and DeleteEF fills it with zeros. A key has an entry in the key header file and, when
 * imported, a body written after it; the entry's offset is looked up before the entry is written.
 * File ids are resolved in the DF that is current on the card, so the caller selects the
 * application first. The only state this class adds is the cached name.
 */
#include "lib/os/starcos/starcos20.h"
#include "lib/cards/apdu_builder.h"
#include "lib/cards/device_failure.h"

#include "lib/cards/encoding/card_values.h"
#include "lib/cards/encoding/tlv.h"
#include "lib/cards/encoding/zr_record_numbers.h"
#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/encoded_block.h"
#include "lib/os/sized_read.h"
#include "lib/os/starcos/starcos20_layout.h"
#include "lib/os/starcos/starcos_aids.h"
#include "lib/os/starcos/starcos_key_records.h"
#include "lib/pkcs15/card_files.h"

namespace tul {
namespace {

constexpr uint8_t kPieceSize = 0x7F;
/// READ BINARY of the type of the directory's first entry.
constexpr auto kReadFirstEntryType = "00B0000001";

// Bytes 0 and 1 of the template are replaced by the file id and bytes 14 and 15 by the size, high
// byte first: a size of 300 is stored as 01 2C. The two templates differ only in bytes 2 and 3.
// The file id must have two bytes, which CreateEF checks before it calls this.
Blob FileHeader(const Blob& fileId, uint16_t size, bool isPrivate) {
    Blob header = hex2blob(isPrivate ? "00051010000000000000000000810010" : "00054040000000000000000000810010");
    header[0] = fileId[0];
    header[1] = fileId[1];
    header[14] = static_cast<uint8_t>(size >> 8);
    header[15] = static_cast<uint8_t>(size);
    return header;
}

}  // namespace

StarCOS20::StarCOS20(std::unique_ptr<ISCardAccess> cardAccess) : SCardOS(std::move(cardAccess)) {}

int32_t StarCOS20::GetVersionCode() {
    return VersionCodeAsTold("StarCOS20::GetVersionCode");
}

int32_t StarCOS20::VersionCodeAsTold(std::string_view where) {
    ISCardAccess& card = GetCardAccess();
    const StatusWord status = card.SendAPDU("80F6000100");
    if (!CarriedOut(status, "error get version", where)) return 0;
    const Blob answer = card.GetResponse();
    // The third byte tells the version, so a shorter answer tells none.
    if (answer.size() <= 2) return 0;
    if (answer[2] == '#') return 1;
    if (answer[2] == '$') return 2;
    return 0;
}

std::string StarCOS20::NameOf(int32_t version) {
    return version == 1 ? "StarCOS 2.3" : version == 2 ? "StarCOS 2.4" : "StarCOS";
}

std::string StarCOS20::GetName() {
    // If the version query throws, the name stays empty and the next call asks the card again. The
    // plain "StarCOS" of version code 0 is kept like the others.
    if (name_.empty()) name_ = NameOf(GetVersionCode());
    return name_;
}

Blob StarCOS20::GetSerialNumber() {
    return ReadOr(
        [&] {
            ISCardAccess& card = GetCardAccess();
            const StatusWord status = card.SendAPDU("80F6000000");
            return CarriedOut(status, "error get serial number", "StarCOS20::GetSerialNumber") ? card.GetResponse()
                                                                                               : Blob();
        },
        [] { return Blob(); });
}

Blob StarCOS20::ComputeDigitalSignature(IEMSAAlg& encoder) {
    return ComputeDigitalSignature(ReadDigestInfoBlock(encoder));
}

Blob StarCOS20::ComputeDigitalSignature(const Blob& data) {
    ISCardAccess& card = GetCardAccess();
    const StatusWord status = card.SendAPDU(hex2blob("00881000"), data);
    if (!sw::IsSuccess(status)) {
        // The text is the same for every refusal; the status word passed along is what tells one
        // reason from another.
        throw SmartcardException("Key Size unsupported for signature", "StarCOS::ComputeDigitalSignature", status);
    }
    return card.GetResponse();
}

Blob StarCOS20::Decipher(const Blob& cryptogram) {
    ISCardAccess& card = GetCardAccess();
    // The command data begin with the padding indicator byte, here 00, so a cryptogram of 128
    // bytes is sent as 129.
    const StatusWord status = card.SendAPDU(hex2blob(iso7816::kDecipher), Blob{0x00} + cryptogram, 0x00);
    if (!sw::IsSuccess(status)) throw SmartcardException("decrypt failed", "StarCOS20::Decipher", status);
    return card.GetResponse();
}

Blob StarCOS20::AgreeKey(const Blob& /*input*/) {
    throw SmartcardException("function not supported.", "StarCOS20::AgreeKey");
}

Blob StarCOS20::ReadBinaryPart(const Blob& fileId, int16_t offset, int16_t length) {
    // The selection comes before the range check, so a length of 0 still makes the file current
    // and a file that cannot be selected still raises.
    SelectFile(SelectType::EF, fileId);
    if (length <= 0 || offset < 0) return {};
    // With full answers, a length of 300 is read in pieces of 127, 127 and 46 bytes. An empty
    // answer ends the read early, so the result may be shorter than asked.
    return ReadBySize(GetCardAccess(), static_cast<size_t>(offset), static_cast<size_t>(length), kPieceSize,
                      "SCardOS::ReadBinary");
}

Blob StarCOS20::ReadBinaryPart(uint16_t fileId, int16_t offset, int16_t length) {
    return ReadBinaryPart(short2blob(fileId), offset, length);
}

// Leaves the file selected. The result is never negative, which DeleteEF relies on when it casts
// it to a length.
int32_t StarCOS20::GetFileSize(const Blob& fileId) {
    ISCardAccess& card = GetCardAccess();
    Require(card.SendAPDU(hex2blob(iso7816::kSelectEf), fileId, 0x00), "error select file", "StarCOS20::GetFileSize");
    const Blob information = card.GetResponse();
    // RequireFileTemplate throws when the template 6F is missing or empty, so -1 here means a
    // template that holds no object with tag 80.
    const int32_t size =
        FileSize(RequireFileTemplate(information), {.pieceSize = kPieceSize, .sizeTag = 0x80, .inTemplate = true});
    if (size >= 0) return size;
    // Without a size, a trial read decides: a file that the card lets be read counts as 0 bytes
    // long, any other raises.
    if (!sw::IsSuccess(card.SendAPDU(iso7816::ReadBinary(0, 0x00))))
        throw SmartcardException("error read binary", "StarCOS20::ReadEF");
    return 0;
}

Blob StarCOS20::ReadBinary(const Blob& path) {
    if (path.size() != 2) throw SmartcardException("error read binary", "StarCOS20::ReadBinary");
    const int32_t size = GetFileSize(path);
    // The length parameter is a signed 16-bit number. Without the limit a size of 40000 would
    // become -25536, and ReadBinaryPart would return nothing; with it the first 32767 bytes are
    // read.
    return ReadBinaryPart(path, 0, static_cast<int16_t>(std::min<int32_t>(size, INT16_MAX)));
}

void StarCOS20::UpdateBinary(const Blob& path, const Blob& data, uint16_t offset) {
    // Checked before anything is written, so data that are too long leave the file as it was. A
    // file that gives no size counts as 0 and takes only empty data.
    if (static_cast<int64_t>(data.size()) > GetFileSize(path)) {
        throw SmartcardException("File size to small", "StarCOS20::UpdateBinary");
    }
    SCardOS::UpdateBinary(path, data, offset);
}

void StarCOS20::DeleteEF(const Blob& fileId) {
    const int32_t size = GetFileSize(fileId);
    UpdateBinary(fileId, Blob(static_cast<size_t>(size), 0x00), 0);
}

void StarCOS20::CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) {
    ISCardAccess& card = GetCardAccess();
    if (fileId.size() != 2) throw SmartcardException("bad FID", "StarCOS20::CreateEF");
    // A file that can be selected is kept with the size and access rights it has; the arguments
    // are not compared with them. Any refusal of the selection leads on to the creation.
    if (sw::IsSuccess(card.SendAPDU(hex2blob(iso7816::kSelectFileNoResponse), fileId))) return;
    if (!sw::IsSuccess(card.SendAPDU(hex2blob("80E00300"), FileHeader(fileId, size, isPrivate)))) {
        throw SmartcardException("error create EF. Perhaps not enough memory", "StarCOS20::CreateEF");
    }
}

TokenProfileType StarCOS20::GetTokenProfileType() {
    const TokenProfileType profile = starcos::ProbeProfile(*this, [this] {
        SelectApp(hex2blob(starcos::kPkcs15Aid));
        return TokenProfileType::PKCS15;
    });
    // Only the corporate profile needs the further look at its directory; any other result is
    // final.
    if (profile != TokenProfileType::Corporate) return profile;
    // The installer makes the directory last, and writes its first entry, which names the token information, before
    // the rest: an application without it is one that a pull cut short, which no token reads and the card PIN erases.
    // Only a card that says the file is missing, or that gives the entry empty, is taken for one.
    try {
        SelectFile(SelectType::EF, kDirectoryRecord);
    } catch (const SmartcardException& error) {
        if (!pkcs15::IsMissingFile(error)) throw;
        return TokenProfileType::Unknown;
    }
    ISCardAccess& card = GetCardAccess();
    Require(card.SendAPDU(hex2blob(kReadFirstEntryType)), "error read FAT", "StarCOS20::GetTokenProfileType");
    const Blob type = card.GetResponse();
    // One byte was read at offset 0. An empty answer or a 00 means that the first entry was never
    // written; any other value confirms the profile.
    return !type.empty() && type[0] != 0 ? profile : TokenProfileType::Unknown;
}

int32_t StarCOS20::GetFreeMemory() {
    return GetFreeMemoryOfDF(starcos::kPublicValuesFile);
}

void StarCOS20::Erase_Profile(const Blob& cardPin) {
    constexpr auto kWhere = "StarCOS20::Erase_Profile";
    ISCardAccess& card = GetCardAccess();
    if (!sw::IsSuccess(card.SendAPDU(iso7816::kSelectMasterFileNoResponse)))
        throw SmartcardException("Incorrect PIN", kWhere);
    // The PIN is presented after the master file is selected and before it is deleted. A failed
    // selection and a refused PIN raise the same text without a status, so a caller cannot tell
    // them apart.
    if (!sw::IsSuccess(card.SendAPDU(hex2blob("002020") + Blob{starcos::kCardPin.reference}, cardPin))) {
        throw SmartcardException("Incorrect PIN", kWhere);
    }
    if (!sw::IsSuccess(card.SendAPDU(starcos::kDeleteMasterFile))) {
        throw SmartcardException("Delete MF failure", kWhere);
    }
}

std::vector<TokenProfileType> StarCOS20::GetSupportedProfileTypes() {
    return {TokenProfileType::Corporate};
}

SizeRange StarCOS20::GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) {
    if (profile == TokenProfileType::Corporate) {
        if (kind == ProfileParameterKind::UserPin) return starcos::kZrPinLengths;
        if (kind == ProfileParameterKind::SOPin) return starcos::kZrInstalledSOPinLengths;
        // The same value at both ends: a card PIN has to fill its field exactly.
        if (kind == ProfileParameterKind::CardPin) return {starcos::kPinFieldSize, starcos::kPinFieldSize};
    }
    return SCardOS::GetPinLengthRange(profile, kind);
}

uint16_t StarCOS20::GetKeyRecordOffset(uint8_t keyNumber) {
    return static_cast<uint16_t>(starcos::KeyRecordOffset(ReadBinary(starcos::kKeyHeaderFile), keyNumber));
}

Blob StarCOS20::ReadPublicKey(uint8_t keyNumber) {
    return starcos::ReadPublicKey(GetCardAccess(), keyNumber);
}

Blob StarCOS20::ReadPublicKeyObj(uint8_t keyNumber) {
    const auto key = starcos::ParsePublicKey(ReadPublicKey(keyNumber), keyNumber);
    return EncodeRSAPublicKeySequence(key.modulus, key.exponent);
}

int32_t StarCOS20::GetKeyInfo(uint8_t pinKeyNumber) {
    return starcos::PinTriesLeft(GetCardAccess(), pinKeyNumber);
}

// Returns the offset so that GenerateKeyPair can replace this same entry later without searching
// for it again.
uint16_t StarCOS20::BuildKeyHeader(size_t keyBits, uint8_t keyNumber, const Blob& modulus, const Blob& publicExponent) {
    const uint16_t offset = GetKeyRecordOffset(keyNumber);
    UpdateBinary(starcos::kKeyHeaderFile, starcos::BuildKeyHeader(keyBits, keyNumber, modulus, publicExponent), offset);
    return offset;
}

void StarCOS20::CreatePrivateKeyBody(uint8_t keyNumber, const Blob& body) {
    starcos::CreatePrivateKeyBody(GetCardAccess(), keyNumber, body);
}

void StarCOS20::RequireGeneratedKeyBits(size_t keyBits) {
    if (keyBits != starcos::kRSAKeyBits)
        throw SmartcardException("key size not supported", "StarCOS20::GenerateKeyPair");
}

void StarCOS20::GenerateKeyPair(size_t keyBits, uint8_t keyNumber) {
    // Comes first because the next step already writes to the card.
    RequireGeneratedKeyBits(keyBits);
    // The entry is written before the key exists, with an empty modulus and exponent. If the
    // generation is then refused, this entry stays in the file.
    const uint16_t offset = BuildKeyHeader(keyBits, keyNumber, {}, {});

    Blob generate = hex2blob("004600FF020400");
    // The key number takes the place of FF in P2: key 5 gives 00 46 00 05 02 04 00.
    generate[3] = keyNumber;
    const StatusWord status = GetCardAccess().SendAPDU(generate);
    if (!sw::IsSuccess(status)) throw SmartcardException("Generate Key", "StarCOS20Token::GenerateRSAKeyPair", status);

    // The public key can be read back only after the generation. The complete entry then
    // overwrites the first one at the same offset.
    const Blob entry = starcos::BuildGeneratedKeyHeader(ReadPublicKey(keyNumber), keyBits, keyNumber);
    UpdateBinary(starcos::kKeyHeaderFile, entry, offset);
}

void StarCOS20::WriteRSAPrivateKey(size_t keyBits, uint8_t keyNumber, const Blob& modulus, const Blob& privateExponent,
                                   const Blob& publicExponent) {
    // Modulus and exponent are known here, so the entry is final at once and its offset is not
    // needed again.
    BuildKeyHeader(keyBits, keyNumber, modulus, publicExponent);
    CreatePrivateKeyBody(keyNumber, starcos::BuildPrivateKeyBody(modulus, privateExponent));
}

int32_t StarCOS20::GetFreeMemoryOfDF(uint16_t dfId) {
    // A card that refuses the file tells of no free room; one that fails to give it may have some.
    Blob rest = ReadOr([&] { return StripBERPadding(ReadBinary(starcos::kUnusedSpaceFile)); }, [] { return Blob(); });
    // Declared outside the try block, so that an exception halfway keeps what has been added.
    int32_t sum = 0;
    try {
        const Blob df = short2blob(dfId);
        while (!rest.empty()) {
            BERCoder object;
            const size_t used = object.Import(rest);
            // Moves on by the bytes that the import consumed, so the objects are taken one after
            // another until none is left.
            rest = rest.slice(used);
            if (!object.isConstructed()) continue;
            for (const BERCoder& entry : object) {
                // The size is tested before the elements are indexed. An entry counts if it is a
                // SEQUENCE of an OCTET STRING equal to the DF's id, an INTEGER and an object with
                // tag 80; others are passed over without ending the sum.
                if (entry.getTag() != tag::Sequence || entry.getSize() < 3) continue;
                if (entry[0].getTag() != tag::OctetString || entry[0].getValue() != df) continue;
                if (entry[1].getTag() != tag::Integer || entry[2].getTag() != MultiTag(0x80)) continue;
                // Only the low 16 bits of each number count. Two entries of the DF with 10 00 and
                // 02 00 add up to 4096 + 512 = 4608.
                sum += static_cast<int32_t>(blob2uint(entry[2].getValue()) & 0xFFFF);
            }
        }
    } catch (const Exception&) {
        // The entries that make sense before the first that does not: the bytes are read already.
    }
    return sum;
}

std::unique_ptr<ISCardOS> CreateStarCOS20(std::unique_ptr<ISCardAccess> access) {
    return std::make_unique<StarCOS20>(std::move(access));
}

}  // namespace tul
